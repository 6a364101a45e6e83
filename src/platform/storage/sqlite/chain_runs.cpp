#include "platform/storage/sqlite/chain_runs.h"

#include <string>

#include "platform/storage/sqlite/chain_run_codec.h"
#include "platform/storage/sqlite/database.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kColumns =
    "SELECT id, chain_id, number, chain_name, environment, state, started_at, finished_at, "
    "failed_step, message, steps, variables, auth FROM chain_runs ";

std::unexpected<l10n::Error> Wrapped(l10n::Error cause, std::string_view key) {
  return std::unexpected(l10n::Error::Wrap(std::move(cause), std::string(key)));
}

constexpr std::string_view kWrite = "platform.sqlite.error.write-chain-run";
constexpr std::string_view kTrim = "platform.sqlite.error.trim-chain-runs";
constexpr std::string_view kRead = "platform.sqlite.error.read-chain-runs";

l10n::Result<chain::Run> RowOf(Statement& row) {
  chain::Run run;
  run.id = row.Text(0);
  run.chain_id = row.Text(1);
  run.number = row.Int(2);
  run.chain_name = row.Text(3);
  run.environment = row.Text(4);
  run.state = row.Text(5);
  run.started_at = ReadMillis(row.Int(6));
  run.finished_at = ReadMillis(row.Int(7));
  run.failed_step = static_cast<int>(row.Int(8));
  ChainRunColumns columns{row.Text(9), row.Text(10), row.Text(11), row.Text(12)};
  if (auto decoded = DecodeChainRun(columns, run); !decoded) return Wrapped(decoded.error(), kRead);
  return run;
}

// The run as it is written: secrets masked, even where a message or value quotes them.
l10n::Result<ChainRunColumns> Columns(const chain::Run& run) {
  auto columns = EncodeChainRun(chain::Redacted(run));
  if (!columns) return Wrapped(columns.error(), kWrite);
  return columns;
}

l10n::Result<void> Update(Database& database, const base::Context& ctx, const chain::Run& run) {
  auto columns = Columns(run);
  if (!columns) return std::unexpected(columns.error());
  auto done = database.Exec(
      ctx,
      "UPDATE chain_runs SET chain_name = ?, environment = ?, state = ?, started_at = ?, "
      "finished_at = ?, failed_step = ?, message = ?, steps = ?, variables = ?, auth = ? "
      "WHERE id = ?",
      run.chain_name, run.environment, run.state, StoredMillis(run.started_at),
      StoredMillis(run.finished_at), static_cast<std::int64_t>(run.failed_step), columns->message,
      columns->steps, columns->variables, columns->auth, run.id);
  if (!done) return Wrapped(done.error(), kWrite);
  return {};
}

}  // namespace

l10n::Result<chain::Run> ChainRunRepository::BeginRun(const base::Context& ctx,
                                                      const chain::Run& run) {
  chain::Run begun = run;
  auto done = database_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    auto next =
        tx.Prepare("SELECT COALESCE(MAX(number), 0) + 1 FROM chain_runs WHERE chain_id = ?");
    if (!next) return Wrapped(next.error(), kWrite);
    next->BindAll(run.chain_id);
    auto row = next->Step();
    if (!row) return Wrapped(row.error(), kWrite);
    begun.number = *row ? next->Int(0) : 1;
    if (auto rest = next->Run(); !rest) return Wrapped(rest.error(), kWrite);

    auto columns = Columns(begun);
    if (!columns) return std::unexpected(columns.error());
    auto inserted = tx.Exec(
        "INSERT INTO chain_runs (id, chain_id, number, chain_name, environment, state, "
        "started_at, finished_at, failed_step, message, steps, variables, auth) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        begun.id, begun.chain_id, begun.number, begun.chain_name, begun.environment, begun.state,
        StoredMillis(begun.started_at), StoredMillis(begun.finished_at),
        static_cast<std::int64_t>(begun.failed_step), columns->message, columns->steps,
        columns->variables, columns->auth);
    if (!inserted) return Wrapped(inserted.error(), kWrite);
    auto trimmed = tx.Exec(
        "DELETE FROM chain_runs WHERE chain_id = ? AND id NOT IN (SELECT id FROM chain_runs "
        "WHERE chain_id = ? ORDER BY number DESC LIMIT ?)",
        begun.chain_id, begun.chain_id, static_cast<std::int64_t>(kKeptChainRuns));
    if (!trimmed) return Wrapped(trimmed.error(), kTrim);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return begun;
}

l10n::Result<void> ChainRunRepository::FinishRun(const base::Context& ctx, const chain::Run& run) {
  return Update(*database_, ctx, run);
}

l10n::Result<void> ChainRunRepository::ForgetRuns(const base::Context& ctx,
                                                  const chain::ID& chain) {
  auto done = database_->Exec(ctx, "DELETE FROM chain_runs WHERE chain_id = ?", chain);
  if (!done) return Wrapped(done.error(), kTrim);
  return {};
}

l10n::Result<std::vector<chain::Run>> ChainRunRepository::LastRuns(const base::Context& ctx) {
  return Select(ctx,
                "WHERE number = (SELECT MAX(number) FROM chain_runs AS newer "
                "WHERE newer.chain_id = chain_runs.chain_id) ORDER BY started_at DESC",
                [](Statement&) {});
}

l10n::Result<std::vector<chain::Run>> ChainRunRepository::Runs(const base::Context& ctx,
                                                               const chain::ID& chain, int limit) {
  if (limit < 1 || limit > kKeptChainRuns) limit = kKeptChainRuns;
  return Select(ctx, "WHERE chain_id = ? ORDER BY number DESC LIMIT ?",
                [&](Statement& s) { s.BindAll(chain, static_cast<std::int64_t>(limit)); });
}

chain::RunHistory::Settled ChainRunRepository::SettleRuns(const base::Context& ctx, base::Time at) {
  Settled settled;
  auto running = Select(ctx, "WHERE state = ?",
                        [](Statement& s) { s.BindAll(std::string(chain::kRunRunning)); });
  if (!running) {
    settled.error = running.error();
    return settled;
  }
  for (const chain::Run& run : *running) {
    if (auto done = Update(*database_, ctx, chain::Interrupted(run, at)); !done) {
      settled.error = done.error();
      return settled;
    }
    ++settled.count;
  }
  return settled;
}

l10n::Result<std::vector<chain::Run>> ChainRunRepository::Select(
    const base::Context& ctx, std::string_view where, const std::function<void(Statement&)>& bind) {
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kRead);
  auto select = connection->Prepare(std::string(kColumns) + std::string(where));
  if (!select) return Wrapped(select.error(), kRead);
  bind(*select);
  std::vector<chain::Run> runs;
  while (true) {
    auto row = select->Step();
    if (!row) return Wrapped(row.error(), kRead);
    if (!*row) break;
    auto run = RowOf(*select);
    if (!run) return std::unexpected(run.error());
    runs.push_back(std::move(*run));
  }
  return runs;
}

}  // namespace dravo::sqlite
