#pragma once

// The process's breakpoint controller: exchanges held at breakpoints wait here for the user's
// decision, the time-out, the client leaving or the proxy stopping; at most kMaxPaused at once.
// Edits of the rules go to the open workspace's rule store.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/breakpoints/breakpoint_rules.h"
#include "app/breakpoints/breakpoints.h"
#include "app/breakpoints/paused_exchange.h"
#include "platform/logging/logging.h"

namespace dravo::app {

class LiveBreakpointController final : public BreakpointController {
 public:
  static constexpr std::size_t kMaxPaused = 32;
  static constexpr std::chrono::minutes kTimeout{10};

  struct Deps {
    std::chrono::nanoseconds timeout = kTimeout;
    logging::Logger logger;
    // Where each pause and its end are announced (BreakpointHeld).
    std::shared_ptr<base::EventHub> events;
    // The open workspace's rules, or kNoWorkspace.
    std::function<l10n::Result<std::shared_ptr<BreakpointRules>>()> rules;
  };

  explicit LiveBreakpointController(Deps deps);

  proxy::Decision Pause(std::stop_token stop, const proxy::Paused& paused) override;
  void ReleaseAll() override;
  bool Holds(const traffic::ID& exchange) override;
  l10n::Result<void> Resolve(const std::string& pause, const PauseDecision& decision) override;
  std::vector<PausedExchange> Pending() override;
  l10n::Result<mocks::Breakpoints> Rules() override;
  l10n::Result<mocks::Breakpoints> SaveRule(mocks::Breakpoint rule) override;
  l10n::Result<mocks::Breakpoints> DeleteRule(const std::string& id) override;
  l10n::Result<mocks::Breakpoints> SetEnabled(bool on) override;

 private:
  // Takes the first decision only.
  struct Slot {
    std::mutex mu;
    std::condition_variable_any cv;
    std::optional<PauseDecision> decision;
    bool Offer(const PauseDecision& offered);
  };
  struct Entry {
    PausedExchange item;
    std::shared_ptr<Slot> slot;
  };

  void Notify(const PausedExchange* item, const std::string& id);
  l10n::Result<mocks::Breakpoints> Change(const BreakpointRules::Change& change);

  Deps deps_;
  std::mutex mu_;  // guards pending_; never held while waiting or notifying
  std::map<std::string, Entry> pending_;
};

}  // namespace dravo::app
