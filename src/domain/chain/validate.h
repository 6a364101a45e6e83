#pragma once

// The two validations of a chain: for saving, and for running against the saved requests. Both
// expect a normalised chain and stop at the first problem, returned as a ProblemError.

#include <functional>
#include <optional>

#include "domain/apiclient/request.h"
#include "domain/chain/chain.h"
#include "domain/chain/problem.h"

namespace dravo::chain {

// The saved request of an identifier, or none when the collections do not hold it.
using RequestLookup = std::function<std::optional<apiclient::Request>(const RequestID&)>;

// A chain without steps is valid here.
l10n::Result<void> Validate(const Chain& chain);
// Validate, then at least one step, every request present, and bodies that body rows can edit.
l10n::Result<void> ValidateForRun(const Chain& chain, const RequestLookup& lookup);

}  // namespace dravo::chain
