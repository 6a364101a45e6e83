#pragma once

// Consented usage statistics. They come later; until then nothing is sent.

#include <memory>

#include "config/settings.h"
#include "platform/logging/logging.h"

namespace dravo::app {

class Statistics {
 public:
  virtual ~Statistics() = default;
  // Stops the timers and waits for hits in flight.
  virtual void Close() = 0;
};

std::unique_ptr<Statistics> NewStatistics(config::Store& settings, logging::Logger logger);

}  // namespace dravo::app
