/*
 * Forwards update calls to the runtime and republishes its UpdateChanged events as "update:state".
 * Bind makes the methods callable by name; each call works on the runtime's updates, and this
 * layer keeps no state of its own besides the subscription.
 */
#include "api/update_service.h"

#include "api/methods.h"
#include "api/shell.h"
#include "app/runtime.h"

namespace dravo::api {

UpdateService::UpdateService(app::Runtime& runtime, Broadcaster& broadcast) : runtime_(runtime) {
  // The handler holds a reference to the broadcaster, so the broadcaster must outlive the
  // subscription kept in changed_.
  changed_ = runtime_.Events().Subscribe<updates::UpdateChanged>(
      [&broadcast](const updates::UpdateChanged& event) {
        EmitValue(broadcast, "update:state", event.state);
      });
}

UpdateState UpdateService::State() const { return runtime_.Updates().State(); }

l10n::Result<UpdateState> UpdateService::Check(const base::Context& ctx) {
  auto [state, error] = runtime_.Updates().Check(ctx);
  // An error matching none of these three kinds is dropped and the call succeeds with the state. A
  // further kind that should fail the call has to be added here.
  if (error && (error->Is(updates::kDisabled) || error->Is(updates::kDisabledKeys) ||
                error->Is(updates::kDisabledVersion))) {
    return std::unexpected(*error);
  }
  return state;
}

UpdateState UpdateService::Download() {
  // The state is read right after the background work is started, so it may predate any progress;
  // later changes arrive as events.
  runtime_.Updates().DownloadInBackground();
  return State();
}

l10n::Result<void> UpdateService::Install() { return runtime_.Updates().Install(); }

l10n::Result<UpdateState> UpdateService::Skip() {
  auto [state, error] = runtime_.Updates().Skip();
  if (error) return std::unexpected(*error);
  return state;
}

void UpdateService::DismissOutcome() { runtime_.Updates().DismissOutcome(); }

std::vector<std::string> UpdateService::Activity() const { return runtime_.Updates().Activity(); }

// The lambdas keep this, so the service must stay alive while they can be called.
void UpdateService::Bind(Methods& methods) {
  methods.Bind(kName, "State",
               [this](const base::Context&) -> l10n::Result<UpdateState> { return State(); });
  methods.Bind(kName, "Check", [this](const base::Context& ctx) { return Check(ctx); });
  methods.Bind(kName, "Download",
               [this](const base::Context&) -> l10n::Result<UpdateState> { return Download(); });
  methods.Bind(kName, "Install", [this](const base::Context&) { return Install(); });
  methods.Bind(kName, "Skip", [this](const base::Context&) { return Skip(); });
  methods.Bind(kName, "DismissOutcome", [this](const base::Context&) -> l10n::Result<void> {
    DismissOutcome();
    return {};
  });
  methods.Bind(kName, "Activity",
               [this](const base::Context&) -> l10n::Result<std::vector<std::string>> {
                 return Activity();
               });
}

}  // namespace dravo::api
