#include "domain/contract/errors.h"

namespace dravo::contract {

const l10n::Error kNotJSON = l10n::Error::Sentinel("domain.contract.error.not-json");
const l10n::Error kUnknownType = l10n::Error::Sentinel("domain.contract.error.unknown-type");
const l10n::Error kContractNotFound =
    l10n::Error::Sentinel("domain.contract.error.contract-not-found");
const l10n::Error kEventNotFound = l10n::Error::Sentinel("domain.contract.error.event-not-found");
const l10n::Error kDriftNotFound = l10n::Error::Sentinel("domain.contract.error.drift-not-found");
const l10n::Error kUndoNotAccepted =
    l10n::Error::Sentinel("domain.contract.error.undo-not-accepted");
const l10n::Error kUndoLater = l10n::Error::Sentinel("domain.contract.error.undo-later");
const l10n::Error kUndoOpenEvent = l10n::Error::Sentinel("domain.contract.error.undo-open-event");
const l10n::Error kUndoWholeEvent = l10n::Error::Sentinel("domain.contract.error.undo-whole-event");

}  // namespace dravo::contract
