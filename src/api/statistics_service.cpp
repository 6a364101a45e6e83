/*
 * Passes the front end's statistics calls on to the runtime's statistics object and keeps no state
 * of its own. Consent can be read and changed, and both calls answer with the resulting state;
 * section visits and interface errors are only reported onwards.
 */
#include "api/statistics_service.h"

#include "api/methods.h"
#include "app/runtime.h"

namespace dravo::api {

namespace {

// The unqualified name means this namespace's type; the runtime's type of the same name needs its
// `app::` prefix.
StatisticsState ToDTO(const app::StatisticsState& state) {
  return StatisticsState{.available = state.available, .consent = state.consent};
}

}  // namespace

StatisticsState StatisticsService::State() const { return ToDTO(runtime_.Statistics().State()); }

l10n::Result<StatisticsState> StatisticsService::SetConsent(bool granted) {
  auto state = runtime_.Statistics().SetConsent(granted);
  if (!state) return std::unexpected(state.error());
  return ToDTO(*state);
}

void StatisticsService::OpenSection(std::string_view section) {
  runtime_.Statistics().OpenSection(section);
}

void StatisticsService::ReportInterfaceError(std::string_view location) {
  runtime_.Statistics().ReportInterfaceError(location);
}

void StatisticsService::Bind(Methods& methods) {
  methods.Bind(kName, "State",
               [this](const base::Context&) -> l10n::Result<StatisticsState> { return State(); });
  methods.Bind(kName, "SetConsent",
               [this](const base::Context&, bool granted) { return SetConsent(granted); });
  methods.Bind(kName, "OpenSection",
               [this](const base::Context&, std::string section) -> l10n::Result<void> {
                 // The call returns nothing, so the front end gets an empty success whatever
                 // becomes of the report.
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
