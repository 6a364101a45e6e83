#pragma once

// Measuring the recorded traffic of a workspace and one pass that brings it within the
// retention limits.

#include <cstdint>
#include <optional>
#include <tuple>

#include "app/traffic/traffic_retention.h"
#include "base/context.h"
#include "base/json.h"
#include "base/time.h"
#include "domain/traffic/repository.h"
#include "l10n/error.h"
#include "platform/storage/bodyfiles/store.h"

namespace dravo::app {

// The storage in use.
struct TrafficStorage {
  std::int64_t database_bytes = 0;
  std::int64_t bodies_bytes = 0;
  std::int64_t exchanges = 0;
  std::int64_t bookmarks = 0;
  std::int64_t bookmark_bytes = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("databaseBytes", &TrafficStorage::database_bytes),
                      Member("bodiesBytes", &TrafficStorage::bodies_bytes),
                      Member("exchanges", &TrafficStorage::exchanges),
                      Member("bookmarks", &TrafficStorage::bookmarks),
                      Member("bookmarkBytes", &TrafficStorage::bookmark_bytes)};
  }
};

l10n::Result<TrafficStorage> MeasureTrafficStorage(const base::Context& ctx,
                                                   traffic::Repository& store,
                                                   const bodyfiles::Store& bodies);

// What a pass deleted, also when it failed part way (the deletions before the failure stay).
struct RetentionOutcome {
  traffic::Pruned pruned;
  std::optional<l10n::Error> error;
};

// Deletes by age, then by size down to 90 % of the limit; bookmarked and retained exchanges
// stay. Body files are removed as each deletion returns, so the result names none.
RetentionOutcome EnforceRetention(const base::Context& ctx, traffic::Repository& store,
                                  const bodyfiles::Store& bodies, const RetentionPolicy& policy,
                                  base::Time now);

}  // namespace dravo::app
