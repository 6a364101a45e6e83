#pragma once

// Self-update. It comes later; until then nothing is checked.

#include <memory>

namespace dravo::app {

class Runtime;

class Updates {
 public:
  virtual ~Updates() = default;
  // Stops the check loop and any download, and waits for them.
  virtual void Close() = 0;
};

std::unique_ptr<Updates> NewUpdates(Runtime& runtime);

}  // namespace dravo::app
