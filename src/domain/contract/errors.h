#pragma once

#include "l10n/error.h"

namespace dravo::contract {

// Fixed error values of the contract model, compared by identity.
extern const l10n::Error kNotJSON;
extern const l10n::Error kUnknownType;
extern const l10n::Error kContractNotFound;
extern const l10n::Error kEventNotFound;
extern const l10n::Error kDriftNotFound;
extern const l10n::Error kUndoNotAccepted;
extern const l10n::Error kUndoLater;
extern const l10n::Error kUndoOpenEvent;
extern const l10n::Error kUndoWholeEvent;

}  // namespace dravo::contract
