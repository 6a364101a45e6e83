#pragma once

// Masking of environment secrets in recorded history. It comes later; until then nothing is
// masked.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "domain/traffic/vocabulary.h"
#include "platform/logging/logging.h"

namespace dravo::app {

class HistoryMask {
 public:
  virtual ~HistoryMask() = default;
  // Masks queued secret values in batches until the context ends.
  virtual void Run(const base::Context& ctx) = 0;
  // Offers the workspace's environment secrets that are not masked yet.
  virtual void OfferEnvironmentSecrets(const base::Context& ctx) = 0;
};

// Called with the masked values and the exchanges that changed.
using HistoryMaskDone =
    std::function<void(const std::vector<std::string>& values, const std::vector<traffic::ID>&)>;

struct HistoryMaskDeps {
  logging::Logger logger;
  HistoryMaskDone done;
};

}  // namespace dravo::app
