/*
 * Keeps the limits of a template next to the errors that report them, so that a check and its
 * message can share one number. The errors are defined in errors.cpp, which passes these limits
 * into the messages as arguments.
 */
#pragma once

// The fixed errors of the built-in mock server templates: why a template was left out.

#include "l10n/error.h"

namespace dravo::mocktemplates {

inline constexpr int kMaxTitleLength = 40;
inline constexpr int kMaxSummaryLength = 140;
inline constexpr int kMaxDescriptionLength = 2000;
inline constexpr int kMaxTags = 6;
// Counted in kilobytes, as the message argument names it; a size in bytes has to be converted
// before it is compared.
inline constexpr int kMaxTemplateKilobytes = 300;
inline constexpr int kMaxDelayMs = 400;
inline constexpr int kMaxBodyKilobytes = 64;

// Without extern, a const at namespace scope would be private to each file that includes this
// header and would need its own value there.
extern const l10n::Error kTemplateNotFound;
extern const l10n::Error kFileOutsideTemplate;
extern const l10n::Error kNoTemplateJson;
extern const l10n::Error kIdMismatch;
extern const l10n::Error kUnknownCategory;
extern const l10n::Error kTitleInvalid;
extern const l10n::Error kSummaryInvalid;
extern const l10n::Error kDescriptionInvalid;
extern const l10n::Error kServerNameEmpty;
extern const l10n::Error kIconEmpty;
extern const l10n::Error kTagsInvalid;
extern const l10n::Error kNoServerFolder;
extern const l10n::Error kNoTexts;
extern const l10n::Error kUnknownLanguage;
extern const l10n::Error kServerFolderStray;
extern const l10n::Error kServerJsonInside;
extern const l10n::Error kNoEndpoints;
extern const l10n::Error kTemplateTooLarge;
extern const l10n::Error kEndpointNoId;
extern const l10n::Error kEndpointIdRepeats;
extern const l10n::Error kEndpointNoDescription;
extern const l10n::Error kDelayInvalid;
extern const l10n::Error kPathOutsideApi;
extern const l10n::Error kBodyFileName;
extern const l10n::Error kBodyFileNotFound;
extern const l10n::Error kBodyTooLarge;
extern const l10n::Error kBodyNotJson;
extern const l10n::Error kParseJson;

}  // namespace dravo::mocktemplates
