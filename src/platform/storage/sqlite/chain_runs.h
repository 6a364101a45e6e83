#pragma once

// The workspace's chain run history: one row per run, numbered per chain, the twenty newest of
// each chain kept. What is written is always the run with its secrets masked.

#include <functional>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/chain/run.h"
#include "l10n/error.h"

namespace dravo::sqlite {

class Database;
class Statement;

inline constexpr int kKeptChainRuns = 20;

class ChainRunRepository final : public chain::RunHistory {
 public:
  explicit ChainRunRepository(Database& database) : database_(&database) {}

  l10n::Result<chain::Run> BeginRun(const base::Context& ctx, const chain::Run& run) override;
  // A missing row is no error.
  l10n::Result<void> FinishRun(const base::Context& ctx, const chain::Run& run) override;
  l10n::Result<void> ForgetRuns(const base::Context& ctx, const chain::ID& chain) override;
  l10n::Result<std::vector<chain::Run>> LastRuns(const base::Context& ctx) override;
  l10n::Result<std::vector<chain::Run>> Runs(const base::Context& ctx, const chain::ID& chain,
                                             int limit) override;
  // Stops at the first failure, still counting the runs settled before it.
  Settled SettleRuns(const base::Context& ctx, base::Time at) override;

 private:
  // The rows of a query over the table's columns, with the values bound in order.
  l10n::Result<std::vector<chain::Run>> Select(const base::Context& ctx, std::string_view where,
                                               const std::function<void(Statement&)>& bind);
  Database* database_;
};

}  // namespace dravo::sqlite
