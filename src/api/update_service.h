#pragma once

// Self-update towards the front end: a thin layer over the runtime's updates that decides which
// failures reach the caller as errors and which only show in the state. Every state change goes
// to the window as "update:state".

#include <string>
#include <vector>

#include "app/hooks/updates.h"
#include "base/event_hub.h"
#include "l10n/error.h"

namespace dravo::app {
class Runtime;
}

namespace dravo::api {

class Broadcaster;
class Methods;

using UpdateState = updates::UpdateState;

class UpdateService {
 public:
  UpdateService(app::Runtime& runtime, Broadcaster& broadcast);

  static constexpr const char* kName = "UpdateService";

  UpdateState State() const;
  // Only a disabled build gives an error; every other failure shows in the state.
  l10n::Result<UpdateState> Check(const base::Context& ctx);
  UpdateState Download();
  l10n::Result<void> Install();
  l10n::Result<UpdateState> Skip();
  void DismissOutcome();
  std::vector<std::string> Activity() const;

  void Bind(Methods& methods);

 private:
  app::Runtime& runtime_;
  base::Subscription changed_;
};

}  // namespace dravo::api
