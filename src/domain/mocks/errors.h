/*
 * Declares shared error constants that validators return, so that callers and tests can tell
 * failures apart with Is instead of reading the message text.
 */
#pragma once

// The fixed errors of mock rules, cases, mock servers, endpoints, folders, ports and breakpoints.

#include "l10n/error.h"

namespace dravo::mocks {

// Rules.
extern const l10n::Error kMockNotFound;
extern const l10n::Error kMockNameEmpty;
extern const l10n::Error kMockNameLong;
extern const l10n::Error kDescriptionLong;
extern const l10n::Error kPathInvalid;
extern const l10n::Error kStatusInvalid;
extern const l10n::Error kDelayInvalid;
extern const l10n::Error kMethodInvalid;
// Returned without a condition number, because the count is checked before the conditions are
// looked at one by one.
extern const l10n::Error kConditionsTooMany;
extern const l10n::Error kConditionSource;
extern const l10n::Error kConditionName;
extern const l10n::Error kConditionNameLong;
extern const l10n::Error kConditionValueLong;
// A body name that still begins with "$" after a valid root prefix has been taken off, such as
// "$.a..b".
extern const l10n::Error kConditionPath;
extern const l10n::Error kConditionPathDeep;
// Judged on normalised fields, so body "$.a" and body "a" collide, while query "a" and body "a" do
// not.
extern const l10n::Error kConditionDuplicate;

// Cases.
extern const l10n::Error kCaseNotFound;
extern const l10n::Error kCaseNameEmpty;
extern const l10n::Error kCaseNameLong;
extern const l10n::Error kCaseNameTaken;
extern const l10n::Error kOverrideNotFound;
extern const l10n::Error kOverrideOutsideRoot;

// Servers, endpoints, folders and ports.
extern const l10n::Error kServerNotFound;
extern const l10n::Error kServerNameEmpty;
extern const l10n::Error kServerNameLong;
extern const l10n::Error kPortInvalid;
extern const l10n::Error kPortsExhausted;
extern const l10n::Error kEndpointNotFound;
extern const l10n::Error kEndpointNameEmpty;
extern const l10n::Error kEndpointNameLong;
extern const l10n::Error kEndpointTwice;
extern const l10n::Error kFolderNameEmpty;
extern const l10n::Error kFolderNameLong;
extern const l10n::Error kFolderExists;
extern const l10n::Error kFolderNotFound;
extern const l10n::Error kOutsideServer;
extern const l10n::Error kFolderIntoSelf;

// Breakpoints.
extern const l10n::Error kBreakpointStage;
extern const l10n::Error kBreakpointNotFound;

}  // namespace dravo::mocks
