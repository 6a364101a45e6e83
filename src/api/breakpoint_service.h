#pragma once

// The front end's door to breakpoints: the open workspace's rules, a rule made from a recorded
// exchange, the held exchanges and the user's decisions; pauses and their ends become the
// events "breakpoint:paused" and "breakpoint:resolved".

#include <optional>
#include <string>
#include <vector>

#include "app/breakpoints/paused_exchange.h"
#include "base/context.h"
#include "base/event_hub.h"
#include "base/json.h"
#include "domain/mocks/breakpoint.h"
#include "l10n/error.h"

namespace dravo::app {
class Runtime;
}

namespace dravo::api {

class Broadcaster;
class Methods;

struct BreakpointDTO {
  std::string id;
  bool enabled = false;
  std::string method;
  std::string host;
  std::string path;
  bool request = false;
  bool response = false;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &BreakpointDTO::id),
                      Member("enabled", &BreakpointDTO::enabled),
                      Member("method", &BreakpointDTO::method),
                      Member("host", &BreakpointDTO::host),
                      Member("path", &BreakpointDTO::path),
                      Member("request", &BreakpointDTO::request),
                      Member("response", &BreakpointDTO::response)};
  }
};

struct BreakpointsDTO {
  bool enabled = false;
  std::vector<BreakpointDTO> rules;  // always an array
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("enabled", &BreakpointsDTO::enabled),
                      Member("rules", &BreakpointsDTO::rules)};
  }
};

struct PauseResolvedDTO {
  std::string id;
  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("id", &PauseResolvedDTO::id)};
  }
};

BreakpointsDTO ToBreakpointsDTO(const mocks::Breakpoints& list);

class BreakpointService {
 public:
  // Publishes every pause and its end ("breakpoint:paused", "breakpoint:resolved") from then on.
  BreakpointService(app::Runtime& runtime, Broadcaster& broadcast);
  ~BreakpointService();
  BreakpointService(const BreakpointService&) = delete;
  BreakpointService& operator=(const BreakpointService&) = delete;

  static constexpr const char* kName = "BreakpointService";
  void Bind(Methods& methods);

  // None when no workspace is open.
  l10n::Result<std::optional<BreakpointsDTO>> Rules();
  l10n::Result<BreakpointsDTO> SaveRule(const BreakpointDTO& rule);
  l10n::Result<BreakpointsDTO> DeleteRule(const std::string& id);
  l10n::Result<BreakpointsDTO> SetEnabled(bool on);
  // A rule for the recorded exchange's method, host and path (without its query), both stages.
  l10n::Result<BreakpointsDTO> FromExchange(const base::Context& ctx, const std::string& id);
  std::vector<app::PausedExchange> Pending();
  l10n::Result<void> Resolve(const std::string& id, const app::PauseDecision& decision);
  void ReleaseAll();

  // Runs on the thread that pauses or ends a pause.
  void Publish(const app::PausedExchange* paused, const std::string& id);

 private:
  app::Runtime& runtime_;
  Broadcaster& broadcast_;
  base::Subscription held_;
};

}  // namespace dravo::api
