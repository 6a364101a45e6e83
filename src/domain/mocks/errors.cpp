/*
 * Defines the errors of the mocks domain as shared constants, each made from a message key and,
 * where a limit is involved, a "max" argument for the text. Validation returns these constants and
 * callers recognise them with Is, so a test can name the exact refusal without comparing messages.
 * Nearly all limits come from the constants of limits.h, which keeps the number shown in step with
 * the one checked, as with the case name in Case::Validate.
 */
#include "domain/mocks/errors.h"

#include "domain/mocks/limits.h"

namespace dravo::mocks {

using l10n::Error;

const Error kMockNotFound = Error::Sentinel("domain.mocks.error.mock-not-found");
const Error kMockNameEmpty = Error::Sentinel("domain.mocks.error.mock-name-empty");
// Mock, case, server, endpoint and folder names have separate messages but share kMaxNameLength,
// so changing that constant changes the number in all five.
const Error kMockNameLong =
    Error::Sentinel("domain.mocks.error.mock-name-long", {{"max", kMaxNameLength}});
const Error kDescriptionLong =
    Error::Sentinel("domain.mocks.error.description-long", {{"max", kMaxDescriptionLength}});
// Breakpoints report this too, because their validation passes on the error of the match: the
// paths "a" and "/a?b" both end here.
const Error kPathInvalid = Error::Sentinel("domain.mocks.error.path-invalid");
// Override::Validate returns this for a status such as 600. An unset status of 0 is turned into
// 200 by Normalize, which should therefore run first.
const Error kStatusInvalid = Error::Sentinel("domain.mocks.error.status-invalid");
const Error kDelayInvalid =
    Error::Sentinel("domain.mocks.error.delay-invalid", {{"max", kMaxDelayMs}});
const Error kMethodInvalid = Error::Sentinel("domain.mocks.error.method-invalid");
const Error kConditionsTooMany =
    Error::Sentinel("domain.mocks.error.conditions-too-many", {{"max", kMaxConditions}});
const Error kConditionSource = Error::Sentinel("domain.mocks.error.condition-source");
const Error kConditionName = Error::Sentinel("domain.mocks.error.condition-name");
const Error kConditionNameLong =
    Error::Sentinel("domain.mocks.error.condition-name-long", {{"max", kMaxConditionNameLength}});
const Error kConditionValueLong =
    Error::Sentinel("domain.mocks.error.condition-value-long", {{"max", kMaxConditionValueLength}});
const Error kConditionPath = Error::Sentinel("domain.mocks.error.condition-path");
const Error kConditionPathDeep =
    Error::Sentinel("domain.mocks.error.condition-path-deep", {{"max", kMaxBodyPathSteps}});
const Error kConditionDuplicate = Error::Sentinel("domain.mocks.error.condition-duplicate");

const Error kCaseNotFound = Error::Sentinel("domain.mocks.error.case-not-found");
// Judged after trimming, so a name of a single space counts as empty.
const Error kCaseNameEmpty = Error::Sentinel("domain.mocks.error.case-name-empty");
const Error kCaseNameLong =
    Error::Sentinel("domain.mocks.error.case-name-long", {{"max", kMaxNameLength}});
// Case::Validate cannot return this, as it sees one case and not its neighbours; whether a name is
// free is a separate question, put to CaseNameTaken.
const Error kCaseNameTaken = Error::Sentinel("domain.mocks.error.case-name-taken");
const Error kOverrideNotFound = Error::Sentinel("domain.mocks.error.override-not-found");
const Error kOverrideOutsideRoot = Error::Sentinel("domain.mocks.error.override-outside-root");

const Error kServerNotFound = Error::Sentinel("domain.mocks.error.server-not-found");
const Error kServerNameEmpty = Error::Sentinel("domain.mocks.error.server-name-empty");
const Error kServerNameLong =
    Error::Sentinel("domain.mocks.error.server-name-long", {{"max", kMaxNameLength}});
// The port travels as text so that it is never shown with digit grouping.
const Error kPortInvalid = Error::Sentinel("domain.mocks.error.port-invalid", {{"max", "65535"}});
const Error kPortsExhausted = Error::Sentinel("domain.mocks.error.ports-exhausted");
const Error kEndpointNotFound = Error::Sentinel("domain.mocks.error.endpoint-not-found");
const Error kEndpointNameEmpty = Error::Sentinel("domain.mocks.error.endpoint-name-empty");
const Error kEndpointNameLong =
    Error::Sentinel("domain.mocks.error.endpoint-name-long", {{"max", kMaxNameLength}});
const Error kEndpointTwice = Error::Sentinel("domain.mocks.error.endpoint-twice");
const Error kFolderNameEmpty = Error::Sentinel("domain.mocks.error.folder-name-empty");
const Error kFolderNameLong =
    Error::Sentinel("domain.mocks.error.folder-name-long", {{"max", kMaxNameLength}});
const Error kFolderExists = Error::Sentinel("domain.mocks.error.folder-exists");
const Error kFolderNotFound = Error::Sentinel("domain.mocks.error.folder-not-found");
const Error kOutsideServer = Error::Sentinel("domain.mocks.error.outside-server");
const Error kFolderIntoSelf = Error::Sentinel("domain.mocks.error.folder-into-self");

// Takes precedence over errors of the match: a breakpoint with no stage and a bad path reports
// only this one.
const Error kBreakpointStage = Error::Sentinel("domain.mocks.error.breakpoint-stage");
// Breakpoints::Without hands this back together with the unchanged list, so the caller has a
// usable list either way.
const Error kBreakpointNotFound = Error::Sentinel("domain.mocks.error.breakpoint-not-found");

}  // namespace dravo::mocks
