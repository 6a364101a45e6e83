#pragma once

// The contract operations of an open workspace that the contract pages reach: the model of one
// recorded response against its contract, the change history under a node of the contract
// tree, one contract, and accepting and undoing a change or a whole event. They keep no state;
// accepting and undoing announce what changed like the live analysis does.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/contracts/body_shape.h"
#include "app/hooks/contracts.h"
#include "base/context.h"
#include "base/time.h"
#include "domain/contract/errors.h"
#include "domain/contract/model.h"
#include "domain/contract/repository.h"
#include "domain/traffic/repository.h"
#include "l10n/error.h"

namespace dravo::app {

// Exchange identifier to sequence number, for the exchanges that still exist.
using SequenceMap = std::map<std::string, std::int64_t>;

struct ResponseModel {
  traffic::Detail exchange;
  // Partial for the body also when the response was cut at capture.
  contract::Shape shape;
  std::vector<contract::ModelField> fields;
  // The contract of the exchange's key, when the exchange has one and it exists.
  std::optional<contract::Contract> contract;
  // The event the exchange was first found deviating in, with every event of the contract.
  std::optional<contract::Event> event;
  std::vector<contract::Event> history;
  // The event's drifts whose paths the exchange's mark lists, in the event's order.
  std::vector<contract::Drift> drifts;
  SequenceMap sequences;
  // The exchange is flagged as checked against its contract.
  bool analyzed = false;
};

// A contract with the sequence numbers of the exchanges it names.
struct ContractEvidence {
  contract::Contract contract;
  SequenceMap sequences;
};

struct ContractCasesDeps {
  // Null in a session opened without recording: reads find nothing, writes fail.
  contract::Repository* contracts = nullptr;
  traffic::Repository* exchanges = nullptr;
  BodyOpener open;
  // Tells the listeners of the live analysis; empty without one.
  std::function<void(const ContractChange&)> announce;
  // Drops what was derived from the contracts (the host comparison); may be empty.
  std::function<void()> contracts_changed;
  std::function<base::Time()> now = base::Now;
  // What accepting and undoing fail with when there is no contract store.
  l10n::Error unavailable = contract::kContractNotFound;
};

class ContractCases {
 public:
  explicit ContractCases(ContractCasesDeps deps) : deps_(std::move(deps)) {}

  // None for a response that is not JSON, is empty or does not parse.
  l10n::Result<std::optional<ResponseModel>> Model(const base::Context& ctx,
                                                   const std::string& exchange);
  // The contracts under the node that have events, with all their events.
  l10n::Result<std::vector<ContractEvidence>> Evidence(const base::Context& ctx,
                                                       const contract::Node& node);
  // None for a key without a contract.
  l10n::Result<std::optional<contract::Contract>> ContractOf(const base::Context& ctx,
                                                             const contract::Key& key);

  // Each gives the affected contract with its whole history. Once the store made the change, it
  // is announced and given back even when reading the contract back fails: the caller then sees
  // what could be read.
  l10n::Result<ContractEvidence> AcceptChange(const base::Context& ctx, std::int64_t drift);
  l10n::Result<ContractEvidence> AcceptEvent(const base::Context& ctx, std::int64_t event);
  l10n::Result<ContractEvidence> UndoChange(const base::Context& ctx, std::int64_t drift);
  l10n::Result<ContractEvidence> UndoEvent(const base::Context& ctx, std::int64_t event);

  l10n::Result<SequenceMap> Sequences(const base::Context& ctx,
                                      const std::vector<std::string>& exchanges);

 private:
  l10n::Result<contract::Shape> ParseResponse(const base::Context& ctx,
                                              const traffic::Detail& exchange);
  l10n::Result<void> AttachEvent(const base::Context& ctx, ResponseModel& model);
  ContractEvidence Settle(const base::Context& ctx, const contract::Outcome& outcome);
  template <class Action>
  l10n::Result<ContractEvidence> Act(const base::Context& ctx, Action&& action);

  ContractCasesDeps deps_;
};

// The exchanges the events and their drifts name, each once, empty ones left out.
std::vector<std::string> ExchangeRefs(const std::vector<contract::Event>& events);
// Each contract's last match (even when empty), then the exchanges of its events.
std::vector<std::string> ContractRefs(const std::vector<contract::Contract>& contracts);

}  // namespace dravo::app
