#include <fmt/format.h>

#include <array>

#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/monitoring.h"
#include "platform/storage/sqlite/monitoring_codes.h"
#include "platform/storage/sqlite/monitoring_rollup_tables.h"
#include "platform/storage/sqlite/monitoring_shapes.h"
#include "platform/storage/sqlite/monitoring_watch.h"
#include "platform/storage/sqlite/stored_phrase.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kWriteCheck = "platform.sqlite.error.write-check";
constexpr std::string_view kUpdateHourly = "platform.sqlite.error.update-hourly-summary";

// A target never holds two checks of one millisecond; a save that meets one moves on by a
// millisecond at a time, this many times at most.
constexpr int kInsertAttempts = 1000;
constexpr std::int64_t kMaxFailureKeeps = 24;

std::unexpected<l10n::Error> Wrapped(l10n::Error cause, std::string_view key) {
  return std::unexpected(l10n::Error::Wrap(std::move(cause), std::string(key)));
}

template <class... A>
l10n::Result<std::int64_t> CountOf(Transaction& tx, std::string_view sql, const A&... values) {
  auto statement = tx.Prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  statement->BindAll(values...);
  auto step = statement->Step();
  if (!step) return std::unexpected(step.error());
  const std::int64_t count = *step ? statement->Int(0) : 0;
  statement->Reset();
  return count;
}

// At most 24 failure exchanges and one sample per target and UTC day are kept beyond the
// recent window.
l10n::Result<uptime::ExchangeKeep> KeepWithinLimits(Transaction& tx, std::int64_t key,
                                                    const uptime::Beat& beat) {
  if (beat.exchange_id.empty()) return beat.keep;
  const std::int64_t at = base::UnixMillis(beat.at);
  const std::int64_t day = at - at % kDayMs;
  if (beat.keep == kKeepFailure) {
    auto kept = CountOf(tx,
                        "SELECT count(*) FROM monitor_checks\n"
                        "WHERE monitor = ? AND keep = 1 AND at >= ? AND at < ?",
                        key, day, day + kDayMs);
    if (!kept) return std::unexpected(kept.error());
    return *kept < kMaxFailureKeeps ? beat.keep : uptime::ExchangeKeep();
  }
  if (beat.keep.empty() &&
      (beat.status == uptime::kStatusUp || beat.status == uptime::kStatusDegraded)) {
    auto sampled = CountOf(tx,
                           "SELECT EXISTS (SELECT 1 FROM monitor_checks\n"
                           "WHERE monitor = ? AND keep = 3 AND at >= ? AND at < ?)",
                           key, day, day + kDayMs);
    if (!sampled) return std::unexpected(sampled.error());
    return *sampled ? uptime::ExchangeKeep() : uptime::ExchangeKeep(kKeepSample);
  }
  return beat.keep;
}

// The insert of a check row, with the chain column or without.
const std::string& InsertCheckSQL(bool chain) {
  static const std::array<std::string, 2> texts = [] {
    std::array<std::string, 2> out;
    for (bool with : {false, true}) {
      out[with ? 1 : 0] = fmt::format(
          "INSERT INTO monitor_checks (monitor, at, status, code, total, dns, connect, tls, ttfb,\n"
          "cause, remarks, server, size, model, manual, keep, exchange, phrase, text, shape_total, "
          "shape_paths{}) VALUES ({}) ON CONFLICT (monitor, at) DO NOTHING",
          with ? ", chain" : "",
          with ? "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?"
               : "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?");
    }
    return out;
  }();
  return texts[chain ? 1 : 0];
}

// Inserts the check row; gives the millisecond it was stored at.
l10n::Result<std::int64_t> InsertCheck(Transaction& tx, std::int64_t key, std::int64_t server,
                                       std::int64_t model, const std::string& paths,
                                       const std::string& phrase, const std::string& encoded_chain,
                                       const uptime::Beat& beat) {
  const bool chain = beat.chain.has_value();
  auto statement = tx.Prepare(InsertCheckSQL(chain));
  if (!statement) return std::unexpected(statement.error());
  const std::int64_t at = base::UnixMillis(beat.at);
  statement->BindAll(key, at, StatusCode(beat.status), static_cast<std::int64_t>(beat.status_code),
                     Tenths(beat.timing.total), Tenths(beat.timing.dns),
                     Tenths(beat.timing.connect), Tenths(beat.timing.tls),
                     Tenths(beat.timing.time_to_first_byte), CauseCode(beat.cause),
                     static_cast<std::int64_t>(beat.remarks.bits), server, beat.size, model,
                     static_cast<std::int64_t>(beat.manual ? 1 : 0), KeepCode(beat.keep),
                     std::string_view(beat.exchange_id), std::string_view(phrase),
                     std::string_view(beat.message.text()),
                     static_cast<std::int64_t>(beat.shape.total), std::string_view(paths));
  if (chain) statement->Bind(22, Blob{encoded_chain});
  for (int attempt = 0; attempt < kInsertAttempts; ++attempt) {
    statement->Bind(2, at + attempt);
    auto changed = statement->Run();
    if (!changed) return std::unexpected(changed.error());
    if (*changed == 1) return at + attempt;
  }
  return std::unexpected(l10n::Error::Plain(
      fmt::format("no free millisecond in the {} after the check's", kInsertAttempts)));
}

}  // namespace

l10n::Result<uptime::Beat> MonitoringRepository::SaveBeat(const base::Context& ctx,
                                                          const uptime::Beat& beat) {
  auto key = dictionary_.MonitorKey(ctx, beat.monitor_id, true);
  if (!key) return std::unexpected(key.error());
  auto server = dictionary_.Term(ctx, kTermServer, beat.server);
  if (!server) return std::unexpected(server.error());
  std::int64_t model = 0;
  if (beat.print != 0) {
    auto term = dictionary_.Term(ctx, kTermPrint, fmt::format("{:x}", beat.print));
    if (!term) return std::unexpected(term.error());
    model = *term;
  }
  std::string paths;
  if (beat.shape.total > 0) {
    auto encoded = EncodeShapePaths(beat.shape.paths);
    if (!encoded) return std::unexpected(encoded.error());
    paths = std::move(*encoded);
  }
  // Everything that needs no lock is done before the transaction: the write lock is shared
  // with the traffic recorder.
  const std::string encoded_chain = beat.chain ? beat.chain->Encode() : std::string();
  const RollupWrites rollups = PlanRollups(beat);
  const std::string phrase = EncodePhrase(beat.message);
  auto held = PrepareWatch(ctx, key->key);
  if (!held) return std::unexpected(held.error());

  uptime::Beat stored = beat;
  auto done = database_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    auto keep = KeepWithinLimits(tx, key->key, stored);
    if (!keep) return Wrapped(keep.error(), kWriteCheck);
    stored.keep = std::move(*keep);
    auto at = InsertCheck(tx, key->key, *server, model, paths, phrase, encoded_chain, stored);
    if (!at) return Wrapped(at.error(), kWriteCheck);
    stored.at = base::FromUnixMillis(*at);
    stored.id = CheckID(*at, key->key);
    if (!stored.keep.empty() && !stored.exchange_id.empty()) {
      auto retained = tx.Exec("UPDATE exchanges SET retained = 1 WHERE id = ?", stored.exchange_id);
      if (!retained) return Wrapped(retained.error(), kWriteCheck);
    }
    if (auto r = AddRollups(tx, rollups, stored); !r) return Wrapped(r.error(), kUpdateHourly);
    if (auto r = AddServerRollups(tx, rollups, key->key, *server, stored); !r) {
      return Wrapped(r.error(), kUpdateHourly);
    }
    if (auto r = Observe(tx, key->key, *held->entry, stored); !r) {
      return Wrapped(r.error(), kUpdateHourly);
    }
    return {};
  });
  if (!done) {
    // The watch may have taken the check already; it is rebuilt from the stored ones.
    held->entry->ready = false;
    return std::unexpected(done.error());
  }
  settled_.Saved(stored.at);
  return stored;
}

}  // namespace dravo::sqlite
