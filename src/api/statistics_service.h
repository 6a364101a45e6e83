#pragma once

// Usage statistics towards the front end: whether they are available and consented to, the
// consent itself, the open section and the interface's own errors. Statistics are available
// only in builds (or environments) that name the analytics counter and token; withdrawing
// consent is always allowed.

#include <string>
#include <string_view>

#include "app/hooks/statistics.h"
#include "base/json.h"
#include "l10n/error.h"

namespace dravo::app {
class Runtime;
}

namespace dravo::api {

class Methods;

// "core.statistics.error.unavailable"
using app::kStatisticsUnavailable;

struct StatisticsState {
  bool available = false;
  std::string consent;  // "unknown", "granted" or "denied"

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("available", &StatisticsState::available),
                      Member("consent", &StatisticsState::consent)};
  }
  friend bool operator==(const StatisticsState&, const StatisticsState&) = default;
};

class StatisticsService {
 public:
  explicit StatisticsService(app::Runtime& runtime) : runtime_(runtime) {}

  static constexpr const char* kName = "StatisticsService";

  StatisticsState State() const;
  l10n::Result<StatisticsState> SetConsent(bool granted);
  void OpenSection(std::string_view section);
  void ReportInterfaceError(std::string_view location);

  void Bind(Methods& methods);

 private:
  app::Runtime& runtime_;
};

}  // namespace dravo::api
