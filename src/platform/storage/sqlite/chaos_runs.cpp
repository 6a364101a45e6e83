#include "platform/storage/sqlite/chaos_runs.h"

#include <string>

#include "platform/storage/sqlite/database.h"

namespace dravo::sqlite {
namespace {

std::unexpected<l10n::Error> Wrapped(l10n::Error cause, std::string_view key) {
  return std::unexpected(l10n::Error::Wrap(std::move(cause), std::string(key)));
}

// Times are kept as whole Unix milliseconds.
base::Time Millis(std::int64_t ms) { return base::FromUnixMillis(ms); }

}  // namespace

l10n::Result<chaos::Run> ChaosRunRepository::RecordRun(const base::Context& ctx,
                                                       const chaos::Run& run) {
  chaos::Run stored = run;
  auto done = database_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    auto upsert = tx.Prepare(
        "INSERT INTO chaos_runs (source, seed, source_name, profile_id, profile_name, "
        "first_started_at, started_at, requests, effects) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (source, seed) DO UPDATE SET source_name = excluded.source_name, "
        "profile_id = excluded.profile_id, profile_name = excluded.profile_name, "
        "started_at = excluded.started_at, requests = excluded.requests, "
        "effects = excluded.effects RETURNING first_started_at");
    if (!upsert) return Wrapped(upsert.error(), "platform.sqlite.error.write-chaos-run");
    upsert->BindAll(run.source, static_cast<std::int64_t>(run.seed.value), run.source_name,
                    run.profile_id, run.profile_name, base::UnixMillis(run.first_started_at),
                    base::UnixMillis(run.started_at), static_cast<std::int64_t>(run.requests),
                    static_cast<std::int64_t>(run.effects));
    auto row = upsert->Step();
    if (!row) return Wrapped(row.error(), "platform.sqlite.error.write-chaos-run");
    if (*row) stored.first_started_at = Millis(upsert->Int(0));
    // Finishes the statement before the next one runs on this connection.
    if (auto rest = upsert->Run(); !rest) {
      return Wrapped(rest.error(), "platform.sqlite.error.write-chaos-run");
    }
    auto trimmed = tx.Exec(
        "DELETE FROM chaos_runs WHERE rowid NOT IN (SELECT rowid FROM chaos_runs "
        "ORDER BY started_at DESC, rowid DESC LIMIT ?)",
        kKeptChaosRuns);
    if (!trimmed) return Wrapped(trimmed.error(), "platform.sqlite.error.trim-chaos-runs");
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return stored;
}

l10n::Result<std::vector<chaos::Run>> ChaosRunRepository::RecentRuns(const base::Context& ctx) {
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), "platform.sqlite.error.read-chaos-runs");
  auto select = connection->Prepare(
      "SELECT source, seed, source_name, profile_id, profile_name, first_started_at, started_at, "
      "requests, effects FROM chaos_runs ORDER BY started_at DESC, rowid DESC LIMIT ?");
  if (!select) return Wrapped(select.error(), "platform.sqlite.error.read-chaos-runs");
  select->Bind(1, kKeptChaosRuns);
  std::vector<chaos::Run> runs;
  while (true) {
    auto row = select->Step();
    if (!row) return Wrapped(row.error(), "platform.sqlite.error.iterate-chaos-runs");
    if (!*row) break;
    const std::int64_t seed = select->Int(1);
    if (seed < 0) {
      return Wrapped(l10n::Error::Plain("seed " + std::to_string(seed)),
                     "platform.sqlite.error.read-chaos-run");
    }
    chaos::Run run;
    run.source = select->Text(0);
    run.seed = chaos::Seed{static_cast<std::uint64_t>(seed)};
    run.source_name = select->Text(2);
    run.profile_id = select->Text(3);
    run.profile_name = select->Text(4);
    run.first_started_at = Millis(select->Int(5));
    run.started_at = Millis(select->Int(6));
    run.requests = static_cast<std::uint64_t>(std::max<std::int64_t>(select->Int(7), 0));
    run.effects = static_cast<std::uint64_t>(std::max<std::int64_t>(select->Int(8), 0));
    runs.push_back(std::move(run));
  }
  return runs;
}

}  // namespace dravo::sqlite
