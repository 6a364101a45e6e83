#pragma once

// The stored forms of a chain run's columns: compact JSON of its message, steps, values and
// sign-in, and the reading back of each.

#include <string>
#include <string_view>
#include <vector>

#include "domain/chain/run.h"
#include "l10n/error.h"

namespace dravo::sqlite {

struct ChainRunColumns {
  std::string message;
  std::string steps;
  std::string variables;
  std::string auth;  // empty without a sign-in
};

l10n::Result<ChainRunColumns> EncodeChainRun(const chain::Run& run);

// Fills the run's message, steps, variables and sign-in from their columns.
l10n::Result<void> DecodeChainRun(const ChainRunColumns& columns, chain::Run& run);

// Unix milliseconds; 0 for the zero time and back.
std::int64_t StoredMillis(base::Time t);
base::Time ReadMillis(std::int64_t ms);

}  // namespace dravo::sqlite
