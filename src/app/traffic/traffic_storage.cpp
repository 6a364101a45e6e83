#include "app/traffic/traffic_storage.h"

#include <algorithm>
#include <limits>

namespace dravo::app {

namespace {

// A size pass makes at most this many deletions.
constexpr int kMaxSizeRounds = 50;

void Absorb(const bodyfiles::Store& bodies, traffic::Pruned& into, const traffic::Pruned& result) {
  bodies.RemoveAll(result.refs);
  into.count += result.count;
  into.through = std::max(into.through, result.through);
}

}  // namespace

l10n::Result<TrafficStorage> MeasureTrafficStorage(const base::Context& ctx,
                                                   traffic::Repository& store,
                                                   const bodyfiles::Store& bodies) {
  TrafficStorage out;
  auto database = store.StorageBytes(ctx);
  if (!database) return std::unexpected(database.error());
  out.database_bytes = *database;
  auto files = bodies.TotalBytes();
  if (!files) return std::unexpected(files.error());
  out.bodies_bytes = *files;
  auto count = store.Count(ctx, traffic::Origin());
  if (!count) return std::unexpected(count.error());
  out.exchanges = *count;
  auto bookmarks = store.Bookmarks(ctx, traffic::Origin());
  if (!bookmarks) return std::unexpected(bookmarks.error());
  out.bookmarks = bookmarks->count;
  out.bookmark_bytes = bookmarks->bytes + bodies.Bytes(bookmarks->refs);
  return out;
}

RetentionOutcome EnforceRetention(const base::Context& ctx, traffic::Repository& store,
                                  const bodyfiles::Store& bodies, const RetentionPolicy& policy,
                                  base::Time now) {
  RetentionOutcome out;
  if (policy.max_age > std::chrono::nanoseconds::zero()) {
    auto aged = store.PruneBefore(ctx, now - policy.max_age);
    if (!aged) {
      out.error = aged.error();
      return out;
    }
    Absorb(bodies, out.pruned, *aged);
  }
  if (policy.max_bytes <= 0) return out;

  auto measured = MeasureTrafficStorage(ctx, store, bodies);
  if (!measured) {
    out.error = measured.error();
    return out;
  }
  if (policy.max_bytes >= measured->database_bytes + measured->bodies_bytes) return out;

  const auto target = static_cast<std::int64_t>(static_cast<double>(policy.max_bytes) * 0.9);
  for (int round = 0; round < kMaxSizeRounds; ++round) {
    const std::int64_t total = measured->database_bytes + measured->bodies_bytes;
    if (total <= target) break;
    const std::int64_t prunable = measured->exchanges - measured->bookmarks;
    if (prunable <= 0) break;
    std::int64_t average = (total - measured->bookmark_bytes) / prunable;
    if (average <= 0) average = 1;
    const std::int64_t n = (total - target) / average + 1;
    auto oldest = store.PruneOldest(
        ctx,
        static_cast<int>(std::min({prunable, n, std::int64_t{std::numeric_limits<int>::max()}})));
    if (!oldest) {
      out.error = oldest.error();
      return out;
    }
    Absorb(bodies, out.pruned, *oldest);
    if (oldest->count == 0) break;
    measured = MeasureTrafficStorage(ctx, store, bodies);
    if (!measured) {
      out.error = measured.error();
      return out;
    }
  }
  return out;
}

}  // namespace dravo::app
