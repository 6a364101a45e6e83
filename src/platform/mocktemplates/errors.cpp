/*
 * Builds each error constant once, at program start, from a message key and, for errors about a
 * limit, the limit's value. Cause puts the common prefix before the key and hands the arguments to
 * Error::Sentinel. The limits come from errors.h, so a changed constant reaches its message
 * without an edit here. The constants are globals built at run time, so initializers of globals in
 * other files must not read them: C++ fixes no order between files.
 */
#include "platform/mocktemplates/errors.h"

namespace dravo::mocktemplates {

using l10n::Error;

namespace {
constexpr std::string_view kPrefix = "platform.mocktemplates.error.";
// With the name "no-texts" the key becomes "platform.mocktemplates.error.no-texts"; the dot
// between the two comes from the end of kPrefix.
Error Cause(std::string_view name, l10n::Args args = {}) {
  return Error::Sentinel(std::string(kPrefix) + std::string(name), std::move(args));
}
}  // namespace

const Error kTemplateNotFound = Cause("mock-server-template-not-found");
const Error kFileOutsideTemplate = Cause("templates-folder-file-outside-template");
const Error kNoTemplateJson = Cause("no-template-json-file");
const Error kIdMismatch = Cause("id-must-match-folder-name");
const Error kUnknownCategory = Cause("unknown-category");
const Error kTitleInvalid = Cause("title-must-non-empty-no", {{"count", kMaxTitleLength}});
const Error kSummaryInvalid = Cause("summary-must-non-empty-no", {{"count", kMaxSummaryLength}});
const Error kDescriptionInvalid =
    Cause("description-must-non-empty-no", {{"count", kMaxDescriptionLength}});
const Error kServerNameEmpty = Cause("servername-cannot-empty");
const Error kIconEmpty = Cause("icon-cannot-empty");
const Error kTagsInvalid = Cause("tags-no-more-than-non", {{"count", kMaxTags}});
const Error kNoServerFolder = Cause("no-server-folder");
const Error kNoTexts = Cause("no-texts");
const Error kUnknownLanguage = Cause("unknown-language");
const Error kServerFolderStray = Cause("server-folder-without-texts");
const Error kServerJsonInside = Cause("server-folder-must-not-contain");
const Error kNoEndpoints = Cause("template-no-endpoints");
const Error kTemplateTooLarge =
    Cause("whole-template-larger-than-kb", {{"kilobytes", kMaxTemplateKilobytes}});
const Error kEndpointNoId = Cause("endpoint-no-id");
const Error kEndpointIdRepeats = Cause("endpoint-id-repeats-template");
const Error kEndpointNoDescription = Cause("endpoint-no-description");
// The key names only the lower bound, 0; the upper one, 400, travels as the argument max.
const Error kDelayInvalid = Cause("delayms-must-0", {{"max", kMaxDelayMs}});
const Error kPathOutsideApi = Cause("endpoint-path-must-start-api");
const Error kBodyFileName = Cause("bodyfile-must-name-body-file");
const Error kBodyFileNotFound = Cause("bodyfile-body-file-not-found");
const Error kBodyTooLarge = Cause("body-larger-than-kb", {{"kilobytes", kMaxBodyKilobytes}});
const Error kBodyNotJson = Cause("body-content-type-application-json");
const Error kParseJson = Cause("parse-json");

}  // namespace dravo::mocktemplates
