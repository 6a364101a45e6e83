#pragma once

// Runs of request chains. They come later; until then none runs.

#include <functional>
#include <memory>

#include "l10n/error.h"
#include "platform/logging/logging.h"

namespace dravo::base {
class EventHub;
}  // namespace dravo::base

namespace dravo::app {

class Session;

class ChainScenarios {
 public:
  virtual ~ChainScenarios() = default;
  // Refuses new runs, cancels running ones and waits for them.
  virtual void Stop() = 0;
  // Lets runs start again.
  virtual void Resume() = 0;
};

struct ChainsDeps {
  logging::Logger logger;
  std::shared_ptr<base::EventHub> events;
  // The open workspace, or kNoWorkspace.
  std::function<l10n::Result<std::shared_ptr<Session>>()> session;
};

}  // namespace dravo::app
