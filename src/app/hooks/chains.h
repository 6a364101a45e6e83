#pragma once

// Runs of request chains. They come later; until then none runs.

#include <memory>

namespace dravo::app {

class Runtime;

class ChainScenarios {
 public:
  virtual ~ChainScenarios() = default;
  // Refuses new runs, cancels running ones and waits for them.
  virtual void Stop() = 0;
  // Lets runs start again.
  virtual void Resume() = 0;
};

std::unique_ptr<ChainScenarios> NewChainScenarios(Runtime& runtime);

}  // namespace dravo::app
