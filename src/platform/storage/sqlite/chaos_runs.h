#pragma once

// The workspace's chaos run history: one row per source and seed, the fifty most recently
// started kept, so that a run can be seen and replayed by its code after a restart.

#include <vector>

#include "base/context.h"
#include "domain/chaos/run.h"
#include "l10n/error.h"

namespace dravo::sqlite {

class Database;

inline constexpr int kKeptChaosRuns = 50;

class ChaosRunRepository final : public chaos::RunHistory {
 public:
  explicit ChaosRunRepository(Database& database) : database_(&database) {}

  // Newest start first (the later insert first within one millisecond), at most fifty.
  l10n::Result<std::vector<chaos::Run>> RecentRuns(const base::Context& ctx) override;
  // Inserts or updates the row of the run's source and seed, keeping the row's first start, and
  // trims the table in the same transaction; gives the run with the first start kept.
  l10n::Result<chaos::Run> RecordRun(const base::Context& ctx, const chaos::Run& run) override;

 private:
  Database* database_;
};

}  // namespace dravo::sqlite
