#pragma once

// What the check of recorded history and the model refresh share with a session's live contract
// analysis: its contract store and work lock, the keys it leaves to them, the shapes of stored
// responses and the announcement of what changed.

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/hooks/contracts.h"
#include "domain/contract/repository.h"

namespace dravo::app {

class ContractLearning {
 public:
  virtual ~ContractLearning() = default;

  // Tells the listener, on the caller's thread.
  virtual void Announce(const ContractChange& change) = 0;
  // Keys a history check is working on: live responses of them are left to it, and from the
  // first hold on every batch skips the responses already checked.
  virtual void Hold(const std::vector<contract::Key>& keys) = 0;
  virtual void Release() = 0;
  // Held while contracts are written; taken before the analysis's own lock, never after.
  virtual std::mutex& Work() = 0;
  // The shape of a stored response; none when its body cannot be opened or is not JSON.
  virtual std::optional<contract::Shape> DetailShape(const base::Context& ctx,
                                                     const traffic::Detail& exchange) = 0;
  // Jobs waiting for the live analysis.
  virtual std::size_t QueueLength() const = 0;
  // The contract store; null without one.
  virtual contract::Repository* Store() const = 0;
  // Learns the responses, by key, into their stored contracts in one store update that also
  // flags the exchanges as checked; gives the contracts written.
  virtual l10n::Result<std::vector<contract::Contract>> ObserveBatch(
      const std::vector<contract::Key>& keys, const std::vector<std::string>& exchanges,
      const std::map<contract::Key, std::vector<contract::Response>>& responses) = 0;
  // Stores the marks and gives those with a total above 0; none when storing fails.
  virtual std::vector<traffic::EmbeddedJSONMark> StoreEmbeddedJSON(
      std::vector<traffic::EmbeddedJSONMark> marks) = 0;
};

}  // namespace dravo::app
