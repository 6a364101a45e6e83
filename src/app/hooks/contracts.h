#pragma once

// Live contract analysis of recorded traffic and the checks of recorded history. The analyzer
// lives in app/contracts; the history checks come later and until then accept everything and
// find nothing.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/traffic/bodies.h"
#include "base/context.h"
#include "domain/contract/contract.h"
#include "domain/traffic/summary.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"

namespace dravo::contract {
class Repository;
}  // namespace dravo::contract

namespace dravo::app {

// What contract analysis found in a batch of exchanges.
struct ContractChange {
  // Drift marks the batch made on exchanges, each with a total above 0.
  std::vector<contract::ExchangeMark> marks;
  // The contracts as written; a contract formed before the batch may carry only the fields the
  // batch touched.
  std::vector<contract::Contract> contracts;
  // Responses found to carry JSON inside string fields.
  std::vector<traffic::EmbeddedJSONMark> embedded_json;
};

// The progress of a check of recorded history against the contracts.
struct ContractCheck {};

class ContractAnalyzer {
 public:
  virtual ~ContractAnalyzer() = default;
  // Starts the worker on a cancellable child of the context.
  virtual void Start(const base::Context& ctx) = 0;
  // Cancels the worker and waits for it; nothing when it never started.
  virtual void Stop() = 0;
  // Queues the saved exchanges that can carry a contract; never waits.
  virtual void Offer(const std::vector<traffic::Record>& records) = 0;

  // Whether stored responses can be examined for JSON inside strings; without that, nothing may
  // be marked as examined.
  virtual bool ExaminesEmbeddedJSON() const = 0;
  // The JSON inside string fields of a stored response; a total of 0 when its body cannot be
  // read or parsed.
  virtual traffic::EmbeddedJSON EmbeddedJSONOf(const base::Context& ctx,
                                               const traffic::Detail& exchange) = 0;
  // Tells the listeners of the analysis about these responses.
  virtual void AnnounceEmbeddedJSON(const std::vector<traffic::EmbeddedJSONMark>& marks) = 0;
  // Waits until the analysis had to skip responses; false once the context ended.
  virtual bool WaitLagged(const base::Context& ctx) = 0;
  // Whether the analysis has queued work.
  virtual bool Busy() const = 0;
  // The environment secret values that examples kept in the contracts are masked with.
  virtual void MaskSecrets(std::vector<std::string> values) { (void)values; }
};

struct ContractAnalyzerDeps {
  logging::Logger logger;
  std::string workspace;
  std::function<void(const ContractChange&)> notify;
  // The workspace's contract store; without one no response is observed into a contract.
  contract::Repository* repository = nullptr;
  // Stores embedded-JSON marks, those with a total of 0 included; may be empty.
  std::function<l10n::Result<void>(const base::Context&,
                                   const std::vector<traffic::EmbeddedJSONMark>&)>
      embedded;
  // Opens a recorded body, decoded by its content encoding.
  std::function<l10n::Result<std::unique_ptr<BodyStream>>(const BodySource&)> open;
};

class ContractHistory {
 public:
  virtual ~ContractHistory() = default;
  // Rebuilds contracts that hold mixed types.
  virtual l10n::Result<void> Repair(const base::Context& ctx) = 0;
  // Cancels a running history check and waits for it.
  virtual void Close() = 0;
};

struct ContractHistoryDeps {
  ContractAnalyzer& analyzer;
  logging::Logger logger;
  std::function<void(const ContractCheck&)> checks;
  base::Context base;  // the session's workers
};

// Refreshes contracts stored with an older model, page by page, until none is left.
class ContractModelRefresh {
 public:
  virtual ~ContractModelRefresh() = default;
  virtual void Run(const base::Context& ctx) = 0;
};

}  // namespace dravo::app
