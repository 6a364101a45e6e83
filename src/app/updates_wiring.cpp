// The runtime's self-update: what the runtime lends it (settings, log, folders, the running work
// a restart would stop: the proxy, mock servers and requests held at breakpoints).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/breakpoints/breakpoints.h"
#include "app/hooks/updates.h"
#include "app/mockservers/mock_servers.h"
#include "app/proxy_controller.h"
#include "app/runtime.h"
#include "app/shared/product.h"
#include "l10n/lang.h"

namespace dravo::app {

updates::Deps UpdateDepsOf(Runtime& runtime) {
  updates::Deps deps;
  deps.settings = &runtime.Config();
  deps.logger = runtime.Logger();
  deps.downloads = runtime.Paths().cache / "updates";
  deps.pending = runtime.Paths().data / "update-pending.json";
  deps.now = [&runtime] { return runtime.Now(); };
  deps.activity = [&runtime] {
    std::vector<std::string> running;
    if (runtime.Proxy().State().running) running.push_back(l10n::T("core.updates.activity.proxy"));
    if (const auto servers =
            std::ranges::count_if(runtime.MockServers().States(), &MockServerState::running);
        servers > 0) {
      running.push_back(l10n::T("core.updates.activity.mock-servers",
                                {{"count", static_cast<std::int64_t>(servers)}}));
    }
    if (const auto paused = runtime.Breakpoints().Pending().size(); paused > 0) {
      running.push_back(l10n::T("core.updates.activity.breakpoints",
                                {{"count", static_cast<std::int64_t>(paused)}}));
    }
    return running;
  };
  deps.version = std::string(ProgramVersion());
  deps.user_agent = UserAgent();
  if (const char* feed = std::getenv("VARNHOLT_UPDATE_FEED"); feed != nullptr)
    deps.feed_override = feed;
  return deps;
}

}  // namespace dravo::app
