#pragma once

// Exchanges held at breakpoints until the user decides, and the open workspace's breakpoint
// rules as the front end edits them.

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "app/breakpoints/paused_exchange.h"
#include "domain/mocks/breakpoint.h"
#include "domain/traffic/vocabulary.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"
#include "proxy/interventions.h"

namespace dravo::base {
class EventHub;
}  // namespace dravo::base

namespace dravo::app {

class BreakpointRules;

class BreakpointController {
 public:
  virtual ~BreakpointController() = default;
  // Holds one exchange until a decision, the client leaving or the time-out.
  virtual proxy::Decision Pause(std::stop_token stop, const proxy::Paused& paused) = 0;
  // Lets every held exchange continue unchanged, without waiting.
  virtual void ReleaseAll() = 0;
  // Whether the exchange is held now.
  virtual bool Holds(const traffic::ID& exchange) = 0;

  // Hands the user's decision to a held exchange; pause-not-found when it has ended or one is
  // already on its way.
  virtual l10n::Result<void> Resolve(const std::string& pause, const PauseDecision& decision) = 0;
  // The held exchanges, oldest first.
  virtual std::vector<PausedExchange> Pending() = 0;

  // The open workspace's rules; no-workspace without one.
  virtual l10n::Result<mocks::Breakpoints> Rules() = 0;
  // Stores a rule (normalised, given an identifier when it has none, validated).
  virtual l10n::Result<mocks::Breakpoints> SaveRule(mocks::Breakpoint rule) = 0;
  virtual l10n::Result<mocks::Breakpoints> DeleteRule(const std::string& id) = 0;
  // Switching breakpoints off lets every held exchange continue.
  virtual l10n::Result<mocks::Breakpoints> SetEnabled(bool on) = 0;
};

struct BreakpointDeps {
  logging::Logger logger;
  std::shared_ptr<base::EventHub> events;
  // The breakpoint rules of the open workspace, or kNoWorkspace.
  std::function<l10n::Result<std::shared_ptr<BreakpointRules>>()> rules;
};

}  // namespace dravo::app
