#pragma once

// Exchanges held at breakpoints until the user decides. Breakpoints come later; until then
// nothing is ever held.

#include <memory>
#include <stop_token>

#include "domain/traffic/vocabulary.h"
#include "proxy/interventions.h"

namespace dravo::app {

class Runtime;

class BreakpointController {
 public:
  virtual ~BreakpointController() = default;
  // Holds one exchange until a decision, the client leaving or the time-out.
  virtual proxy::Decision Pause(std::stop_token stop, const proxy::Paused& paused) = 0;
  // Lets every held exchange continue unchanged, without waiting.
  virtual void ReleaseAll() = 0;
  // Whether the exchange is held now.
  virtual bool Holds(const traffic::ID& exchange) = 0;
};

std::unique_ptr<BreakpointController> NewBreakpointController(Runtime& runtime);

}  // namespace dravo::app
