#include "api/statistics_service.h"

#include "api/methods.h"
#include "app/runtime.h"

namespace dravo::api {

const l10n::Error kStatisticsUnavailable =
    l10n::Error::Sentinel("core.statistics.error.unavailable");

StatisticsState StatisticsService::State() const {
  return StatisticsState{.available = false,
                         .consent = runtime_.Config().Current().statistics.consent};
}

l10n::Result<StatisticsState> StatisticsService::SetConsent(bool granted) {
  if (granted) return std::unexpected(kStatisticsUnavailable);
  // The store drops the installation id along with the consent.
  auto updated =
      runtime_.Config().Update([](config::Config& c) { c.statistics.consent = "denied"; });
  if (!updated) return std::unexpected(updated.error());
  return State();
}

void StatisticsService::OpenSection(std::string_view) {}

void StatisticsService::ReportInterfaceError(std::string_view) {}

void StatisticsService::Bind(Methods& methods) {
  methods.Bind(kName, "State",
               [this](const base::Context&) -> l10n::Result<StatisticsState> { return State(); });
  methods.Bind(kName, "SetConsent",
               [this](const base::Context&, bool granted) { return SetConsent(granted); });
  methods.Bind(kName, "OpenSection",
               [this](const base::Context&, std::string section) -> l10n::Result<void> {
                 OpenSection(section);
                 return {};
               });
  methods.Bind(kName, "ReportInterfaceError",
               [this](const base::Context&, std::string location) -> l10n::Result<void> {
                 ReportInterfaceError(location);
                 return {};
               });
}

}  // namespace dravo::api
