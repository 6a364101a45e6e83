#pragma once

// The chain run history of the workspace database. It comes later; until then nothing is left
// running.

#include <cstdint>
#include <memory>

#include "base/context.h"
#include "base/time.h"
#include "l10n/error.h"

namespace dravo::sqlite {
class Database;
}

namespace dravo::app {

class ChainRunHistory {
 public:
  virtual ~ChainRunHistory() = default;
  // Finishes the runs an earlier process left running as interrupted; the number settled.
  virtual l10n::Result<std::int64_t> SettleRuns(const base::Context& ctx, base::Time now) = 0;
};

}  // namespace dravo::app
