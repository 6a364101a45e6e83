#pragma once

// The rollup tables of the monitoring history and the fixed order of their counter columns,
// shared by the writers and every reader that sums them.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/time.h"
#include "domain/uptime/cause.h"
#include "domain/uptime/histogram.h"
#include "domain/uptime/rollup.h"
#include "platform/storage/sqlite/exchange_query.h"
#include "platform/storage/sqlite/statement.h"

namespace dravo::sqlite {

struct RollupTable {
  std::string_view name;
  std::string_view slot;
  std::string_view step;
};

inline constexpr RollupTable kHours{"monitor_hours", "hour", uptime::kStepHour};
inline constexpr RollupTable kDays{"monitor_days", "day", uptime::kStepDay};
inline constexpr RollupTable kServerHours{"monitor_server_hours", "slot", uptime::kStepHour};
inline constexpr RollupTable kServerDays{"monitor_server_days", "slot", uptime::kStepDay};

inline constexpr std::size_t kFirstCause = 6;
inline constexpr std::size_t kFirstRemark = kFirstCause + uptime::kCauses.size();
inline constexpr std::size_t kFirstLatency = kFirstRemark + 3;
inline constexpr std::size_t kRollupColumns = kFirstLatency + uptime::kHistogramBuckets;

// The rollup rows a check adds to, worked out before its transaction: the statement texts and
// the counters to bind, leaving only the slots of the stored millisecond.
struct RollupWrites {
  struct Upsert {
    const RollupTable* table = nullptr;
    std::string sql;
    double total_ms_max = 0;
    std::vector<std::variant<std::int64_t, double>> counters;
  };
  std::array<Upsert, 2> rollups;  // hours, then days
  // Hours, then days; empty for a check that no server row counts.
  std::vector<std::pair<const RollupTable*, std::string>> servers;
};

// "fail_" and the cause with "-" as "_".
std::string CauseColumn(std::string_view cause);
// The counters of a rollup row in their fixed order, derived from the cause order.
const std::array<std::string, kRollupColumns>& RollupColumns();
// Reads the counters of RollupColumns() from the row, the first at column `first`.
void ReadRollupCounters(const Statement& row, int first, uptime::Rollup& r);

// " WHERE" with conditions on the slot column and the monitors, with their values in order.
std::pair<std::string, std::vector<SqlValue>> RangeFilter(
    std::string_view slot, const std::vector<uptime::TargetID>& monitors, base::Time from,
    base::Time to);

}  // namespace dravo::sqlite
