#pragma once

// Live contract analysis of recorded traffic, the checks of recorded history and the refresh of
// contracts stored under an older model. All of them live in app/contracts.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/traffic/bodies.h"
#include "base/context.h"
#include "domain/contract/contract.h"
#include "domain/contract/repository.h"
#include "domain/traffic/summary.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"

namespace dravo::contract {
class HistoryStore;
class ModelStore;
}  // namespace dravo::contract

namespace dravo::app {

class ContractLearning;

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

inline constexpr std::string_view kCheckRunning = "running";
inline constexpr std::string_view kCheckDone = "done";
inline constexpr std::string_view kCheckStopped = "stopped";
inline constexpr std::string_view kCheckFailed = "failed";

// The earliest exchange, by sequence, in which a check found changes.
struct ContractCheckFirst {
  std::string exchange;
  contract::Key key;

  friend bool operator==(const ContractCheckFirst&, const ContractCheckFirst&) = default;
};

// The progress of a check of recorded history against the contracts.
struct ContractCheck {
  // kCheckRunning, kCheckDone, kCheckStopped or kCheckFailed.
  std::string state;
  contract::Node scope;
  std::int64_t done = 0;
  // Raised to `done` whenever `done` passes it.
  std::int64_t total = 0;
  // Endpoints, by host, method and template, found drifting.
  int endpoints = 0;
  std::optional<ContractCheckFirst> first;
  // The error text of a failed check.
  std::string failure;
};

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
  // What the history check and the model refresh learn through; null for a stand-in.
  virtual ContractLearning* Learning() { return nullptr; }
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
  // Starts a check of the stored traffic under the node; while one runs, gives it and false.
  virtual std::pair<ContractCheck, bool> Start(const contract::Node& scope) = 0;
  // Cancels the latest check without waiting.
  virtual void Stop() = 0;
  // The latest check's last state; none before the first check of the session.
  virtual std::optional<ContractCheck> Current() const = 0;
  // Rebuilds, or splits where history cannot rebuild them, contracts that hold mixed types.
  virtual l10n::Result<void> Repair(const base::Context& ctx) = 0;
  // Cancels a running history check and waits for it.
  virtual void Close() = 0;
};

struct ContractHistoryDeps {
  // The live analysis the check learns through; null: nothing is checked.
  ContractLearning* learning = nullptr;
  logging::Logger logger;
  std::function<void(const ContractCheck&)> checks;
  base::Context base;  // the session's workers
  // The session's contract store; without one nothing is checked.
  contract::HistoryStore* store = nullptr;
  // Fills the path templates of up to `limit` stored exchanges, giving how many; may be empty.
  std::function<l10n::Result<int>(const base::Context&, int limit)> fill_templates;
};

// Refreshes contracts stored with an older model, page by page, until none is left.
class ContractModelRefresh {
 public:
  virtual ~ContractModelRefresh() = default;
  virtual void Run(const base::Context& ctx) = 0;
};

struct ContractModelRefreshDeps {
  // The live analysis the refresh learns through; null: nothing is refreshed.
  ContractLearning* learning = nullptr;
  // The session's contract store; without one nothing is refreshed.
  contract::ModelStore* store = nullptr;
  logging::Logger logger;
};

// Published on the runtime's hub by the session of `workspace`.
struct ContractsChanged {
  const std::string& workspace;
  const ContractChange& change;
};

struct ContractChecked {
  const std::string& workspace;
  const ContractCheck& check;
};

}  // namespace dravo::app
