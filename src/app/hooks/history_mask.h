#pragma once

// Masking of environment secrets in the recorded history of the API client: one background
// worker per open workspace takes offered values from a queue and masks them in every stored
// exchange of origin "client" and its body files.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "domain/apiclient/environment.h"
#include "domain/traffic/repository.h"
#include "domain/traffic/vocabulary.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"
#include "platform/storage/machine/store.h"

namespace dravo::bodyfiles {
class Store;
}  // namespace dravo::bodyfiles

namespace dravo::app {

class HistoryMask {
 public:
  virtual ~HistoryMask() = default;
  // Masks queued secret values pass by pass until the context ends.
  virtual void Run(const base::Context& ctx) = 0;
  // Offers the workspace's environment secrets that are not masked yet.
  virtual void OfferEnvironmentSecrets(const base::Context& ctx) = 0;
  // Queues values for the next pass and wakes the worker; never waits.
  virtual void Offer(const std::vector<std::string>& values) = 0;
  // Ready when nothing is pending or under way, else once the worker next runs out of work.
  virtual std::shared_future<void> Idle() = 0;
};

// Called with the masked values and the exchanges that changed, after each complete pass.
using HistoryMaskDone =
    std::function<void(const std::vector<std::string>& values, const std::vector<traffic::ID>&)>;

struct HistoryMaskDeps {
  logging::Logger logger{};
  HistoryMaskDone done{};
  // The session's exchange store and body files; without a store nothing is masked.
  traffic::Repository* repository = nullptr;
  const bodyfiles::Store* bodies = nullptr;
  // Every environment of the workspace.
  std::function<l10n::Result<std::vector<apiclient::Environment>>(const base::Context&)>
      environments{};
  // Where the fingerprints of masked values are remembered; may be detached.
  machine::Workspace local{};
  int batch = 200;
  std::chrono::milliseconds pause{10};
};

}  // namespace dravo::app
