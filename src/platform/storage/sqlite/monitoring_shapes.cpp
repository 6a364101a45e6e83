#include "platform/storage/sqlite/monitoring_shapes.h"

#include <algorithm>

#include "base/json.h"
#include "platform/storage/sqlite/chain_run_codec.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/monitoring.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kReadShapes = "platform.sqlite.error.read-monitor-shapes";
constexpr std::string_view kWriteShape = "platform.sqlite.error.write-monitor-shape";

std::unexpected<l10n::Error> Wrapped(l10n::Error cause, std::string_view key) {
  return std::unexpected(l10n::Error::Wrap(std::move(cause), std::string(key)));
}

std::unexpected<l10n::Error> Wrapped(const base::json::Error& cause, std::string_view key) {
  return Wrapped(l10n::Error::Plain(cause.message), key);
}

// Inserts the reference, or overwrites the target's row; either way it is single-typed now.
l10n::Result<void> WriteReference(Transaction& tx, const uptime::TargetID& target,
                                  const contract::Reference& r) {
  auto baseline = base::json::Marshal(r.baseline);
  if (!baseline) return Wrapped(baseline.error(), kWriteShape);
  auto pending = base::json::Marshal(r.pending);
  if (!pending) return Wrapped(pending.error(), kWriteShape);
  auto kept = base::json::Marshal(r.kept);
  if (!kept) return Wrapped(kept.error(), kWriteShape);
  auto done = tx.Exec(
      "INSERT INTO monitor_shapes (monitor_id, method, url, responses, formed_at, baseline, "
      "pending, pending_signature, kept, single_type, model_version) VALUES "
      "(?,?,?,?,?,?,?,?,?,1,?) "
      "ON CONFLICT (monitor_id) DO UPDATE SET model_version = excluded.model_version, method = "
      "excluded.method, url = excluded.url, responses = excluded.responses, formed_at = "
      "excluded.formed_at, baseline = excluded.baseline, pending = excluded.pending, "
      "pending_signature = excluded.pending_signature, kept = excluded.kept, single_type = 1",
      target.String(), r.method, r.url, r.responses, StoredMillis(r.formed_at), *baseline, *pending,
      r.pending_signature, *kept, static_cast<std::int64_t>(r.version));
  if (!done) return Wrapped(done.error(), kWriteShape);
  return {};
}

}  // namespace

l10n::Result<std::string> EncodeShapePaths(const std::vector<uptime::ShapePath>& paths) {
  auto text = base::json::Marshal(paths);
  if (!text) return Wrapped(text.error(), "platform.sqlite.error.write-check");
  return std::move(*text);
}

std::vector<uptime::ShapePath> DecodeShapePaths(std::string_view text) {
  std::vector<uptime::ShapePath> paths;
  if (!base::json::Unmarshal(text, paths)) return {};
  return paths;
}

l10n::Result<std::map<uptime::TargetID, contract::Reference>> MonitoringRepository::ReadReferences(
    const base::Context& ctx, std::string_view where) {
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kReadShapes);
  auto rows = connection->Prepare(
      std::string("SELECT monitor_id, method, url, model_version, responses, formed_at, baseline, "
                  "pending, pending_signature, kept FROM monitor_shapes") +
      std::string(where));
  if (!rows) return Wrapped(rows.error(), kReadShapes);
  std::map<uptime::TargetID, contract::Reference> out;
  for (;;) {
    auto step = rows->Step();
    if (!step) return Wrapped(step.error(), kReadShapes);
    if (!*step) break;
    contract::Reference r;
    r.method = rows->Text(1);
    r.url = rows->Text(2);
    r.version = static_cast<int>(rows->Int(3));
    r.responses = rows->Int(4);
    r.formed_at = ReadMillis(rows->Int(5));
    auto baseline = contract::DecodeShape(rows->Text(6));
    auto pending = contract::DecodeShape(rows->Text(7));
    r.pending_signature = rows->Text(8);
    // A row that does not decode is left out.
    if (!baseline || !pending || !base::json::Unmarshal(rows->Text(9), r.kept)) continue;
    r.baseline = std::move(*baseline);
    r.pending = std::move(*pending);
    out.emplace(uptime::TargetID(rows->Text(0)), std::move(r));
  }
  return out;
}

l10n::Result<std::map<uptime::TargetID, contract::Reference>> MonitoringRepository::References(
    const base::Context& ctx) {
  return ReadReferences(ctx, "");
}

l10n::Result<std::map<uptime::TargetID, contract::Reference>>
MonitoringRepository::UnsettledReferences(const base::Context& ctx) {
  return ReadReferences(ctx, " WHERE single_type = 0");
}

l10n::Result<void> MonitoringRepository::SaveReference(const base::Context& ctx,
                                                       const uptime::TargetID& target,
                                                       const contract::Reference& reference) {
  return database_->WithTransaction(
      ctx, [&](Transaction& tx) { return WriteReference(tx, target, reference); });
}

l10n::Result<void> MonitoringRepository::SettleReferences(
    const base::Context& ctx, const std::map<uptime::TargetID, contract::Reference>& references) {
  return database_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    for (const auto& [target, reference] : references) {
      if (auto done = WriteReference(tx, target, reference); !done) return done;
    }
    return {};
  });
}

l10n::Result<void> MonitoringRepository::AcceptReference(const base::Context& ctx,
                                                         const uptime::TargetID& target,
                                                         base::Time at,
                                                         const contract::Reference& reference) {
  auto key = dictionary_.MonitorKey(ctx, target, false);
  if (!key) return Wrapped(key.error(), kWriteShape);
  return database_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    if (auto done = WriteReference(tx, target, reference); !done) return done;
    if (!key->found) return {};
    auto accepted = tx.Exec(
        "UPDATE monitor_checks SET shape_accepted = ? WHERE monitor = ? AND shape_total > 0 AND "
        "shape_accepted = 0",
        StoredMillis(at), key->key);
    if (!accepted) return Wrapped(accepted.error(), kWriteShape);
    return {};
  });
}

l10n::Result<uptime::ShapeEvidence> MonitoringRepository::ShapeEvidence(
    const base::Context& ctx, const uptime::TargetID& target, int limit) {
  auto key = dictionary_.MonitorKey(ctx, target, false);
  if (!key) return std::unexpected(key.error());
  uptime::ShapeEvidence evidence;
  if (!key->found) return evidence;
  auto connection = database_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kReadShapes);
  {
    auto rows = connection->Prepare(
        "SELECT shape_total, shape_paths FROM monitor_checks WHERE monitor = ? AND shape_total > "
        "0 AND shape_accepted <> 0 ORDER BY at");
    if (!rows) return Wrapped(rows.error(), kReadShapes);
    rows->BindAll(key->key);
    for (;;) {
      auto step = rows->Step();
      if (!step) return Wrapped(step.error(), kReadShapes);
      if (!*step) break;
      const auto paths = DecodeShapePaths(rows->Text(1));
      if (static_cast<std::int64_t>(paths.size()) < rows->Int(0)) evidence.truncated = true;
      for (const auto& p : paths) evidence.accepted.push_back(p.path);
    }
  }
  auto rows = connection->Prepare(
      "SELECT exchange FROM monitor_checks WHERE monitor = ? AND exchange <> '' AND status IN "
      "(1, 2) ORDER BY at DESC LIMIT ?");
  if (!rows) return Wrapped(rows.error(), kReadShapes);
  rows->BindAll(key->key, static_cast<std::int64_t>(limit));
  for (;;) {
    auto step = rows->Step();
    if (!step) return Wrapped(step.error(), kReadShapes);
    if (!*step) break;
    evidence.exchanges.push_back(rows->Text(0));
  }
  std::reverse(evidence.exchanges.begin(), evidence.exchanges.end());
  return evidence;
}

}  // namespace dravo::sqlite
