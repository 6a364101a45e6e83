#include "domain/uptime/retention.h"

#include <array>
#include <chrono>

#include "domain/uptime/errors.h"

namespace dravo::uptime {
namespace {

struct Kept {
  std::string_view value;
  int months;
};

constexpr std::array<Kept, 6> kValues = {
    {{"1m", 1}, {"3m", 3}, {"6m", 6}, {"1y", 12}, {"2y", 24}, {kRetentionAll, 0}}};

}  // namespace

l10n::Result<Retention> Retention::Parse(std::string_view value) {
  if (value.empty()) return Retention();
  for (const auto& kept : kValues) {
    if (kept.value == value) return Retention(std::string(value));
  }
  return std::unexpected(kUnknownRetention);
}

int Retention::Months() const {
  for (const auto& kept : kValues) {
    if (kept.value == value_) return kept.months;
  }
  return 0;
}

std::pair<base::Time, bool> Retention::Cutoff(base::Time now) const {
  using namespace std::chrono;
  const int months = Months();
  if (months == 0) return {base::Time{}, false};
  const auto day = floor<days>(now);
  const auto time_of_day = now - day;
  const year_month_day date{day};
  const year_month target = year_month(date.year(), date.month()) - std::chrono::months(months);
  // The first of the month plus the day's number less one runs over a short month's end.
  const sys_days first = sys_days(target / 1);
  const auto moved = first + days(static_cast<unsigned>(date.day()) - 1);
  return {base::Time(moved.time_since_epoch()) + time_of_day, true};
}

bool Retention::Shorter(const Retention& other) const {
  const int mine = Months();
  if (mine == 0) return false;
  const int theirs = other.Months();
  return theirs == 0 || theirs > mine;
}

}  // namespace dravo::uptime
