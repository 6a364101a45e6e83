#pragma once

// The contract store as the application sees it. The store of the workspace database meets it;
// its fixed errors (kContractNotFound, kEventNotFound) come back unwrapped so that callers test
// them by identity.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "domain/contract/contract.h"
#include "l10n/error.h"

namespace dravo::contract {

// The edit step of Update: given the stored contracts of the keys (a key without one as a new
// contract holding only its key), in key order, it gives the contracts to store. It runs inside
// the store's write transaction and must not call the store.
using Apply = std::function<std::vector<Contract>(std::vector<Contract>)>;

// The result of an accept or an undo: the event's contract, the event, and the new current
// marks of the event's exchanges that have a found mark.
struct Outcome {
  std::int64_t contract_id = 0;
  std::int64_t event_id = 0;
  std::vector<ExchangeMark> marks;
};

// A node of the endpoint tree: a host, optionally a template (exactly, or with everything below
// it) and a method.
struct Node {
  std::string host;
  std::string path_template;
  std::string method;
  bool exact = false;
};

// One contract key with the latest moment its endpoint was seen.
struct KeySeen {
  contract::Key key;
  base::Time last_seen_at{};
};

// The open field changes of one endpoint, over all its statuses.
struct Tally {
  std::string host;
  std::string method;
  std::string path_template;
  std::int64_t changes = 0;
};

// How many of an endpoint's responses one server gave before an instant and from it on.
struct ServerTally {
  std::string server;
  std::int64_t before = 0;
  std::int64_t after = 0;
  base::Time last_at{};
};

class Repository {
 public:
  virtual ~Repository() = default;

  // Accepting and undoing, each one write transaction that also rewrites the current marks of
  // the event's exchanges. All drifts accepted in one call, and the event when none stays open,
  // get the same instant. kDriftNotFound, kEventNotFound and the undo refusals come back as they
  // are, with nothing changed.
  virtual l10n::Result<Outcome> AcceptDrift(const base::Context& ctx, std::int64_t drift,
                                            base::Time at) = 0;
  virtual l10n::Result<Outcome> AcceptEvent(const base::Context& ctx, std::int64_t event,
                                            base::Time at) = 0;
  virtual l10n::Result<Outcome> UndoDrift(const base::Context& ctx, std::int64_t drift) = 0;
  virtual l10n::Result<Outcome> UndoEvent(const base::Context& ctx, std::int64_t event) = 0;
  // Whether the exchange is flagged as checked; false for an unknown one.
  virtual l10n::Result<bool> Checked(const base::Context& ctx, const std::string& exchange) = 0;
  // The exchange's current mark, and its mark as first found; empty for an unknown exchange.
  virtual l10n::Result<ExchangeMark> CurrentMark(const base::Context& ctx,
                                                 const std::string& exchange) = 0;
  virtual l10n::Result<ExchangeMark> FoundMark(const base::Context& ctx,
                                               const std::string& exchange) = 0;

  // The ids among these whose exchange has been checked against its contract; ids not flagged,
  // or not stored, are absent.
  virtual l10n::Result<std::map<std::string, bool>> CheckedAmong(
      const base::Context& ctx, const std::vector<std::string>& exchanges) = 0;
  // Every contract with a host, by host, template, method, status, without fields and events.
  virtual l10n::Result<std::vector<Contract>> Summaries(const base::Context& ctx) = 0;
  // The baseline fields of the contracts, by path, each with its types seen; a contract without
  // fields has no entry.
  virtual l10n::Result<std::map<std::int64_t, std::vector<BaselineField>>> Baselines(
      const base::Context& ctx, const std::vector<std::int64_t>& contracts) = 0;
  // A loaded contract holds its fields by path, each with its types seen by type, and its open
  // events newest first with their drifts by kind, then path; events carry no marks.
  virtual l10n::Result<Contract> ContractOf(const base::Context& ctx, const Key& key) = 0;
  virtual l10n::Result<Contract> ContractByID(const base::Context& ctx, std::int64_t id) = 0;
  virtual l10n::Result<contract::Event> EventOf(const base::Context& ctx, std::int64_t id) = 0;
  // Every event of the contract, open and accepted, newest first.
  virtual l10n::Result<std::vector<contract::Event>> History(const base::Context& ctx,
                                                             std::int64_t contract) = 0;
  // The contracts that exist, in the order of the keys.
  virtual l10n::Result<std::vector<Contract>> Load(const base::Context& ctx,
                                                   const std::vector<Key>& keys) = 0;
  // One entry per contract with the status (and the method, when not empty), by host, method,
  // template.
  virtual l10n::Result<std::vector<KeySeen>> Keys(const base::Context& ctx,
                                                  const std::string& method, int status) = 0;
  // The contracts of the node that have events, by template, method, status, each with all its
  // events; fields are not loaded.
  virtual l10n::Result<std::vector<Contract>> NodeContracts(const base::Context& ctx,
                                                            const contract::Node& node) = 0;
  // Sequence numbers of the exchanges that still exist.
  virtual l10n::Result<std::map<std::string, std::int64_t>> Sequences(
      const base::Context& ctx, const std::vector<std::string>& exchanges) = 0;
  // The proxied, completed JSON responses of the key per server address, split at the instant.
  virtual l10n::Result<std::vector<ServerTally>> Servers(const base::Context& ctx,
                                                         const contract::Key& key,
                                                         base::Time at) = 0;
  // One entry per endpoint with open changes, in no particular order.
  virtual l10n::Result<std::vector<Tally>> Tallies(const base::Context& ctx) = 0;
  // Upserts each contract by its key with its fields, type sightings, events, drifts and the
  // events' marks, all or nothing; gives them back with their ids.
  virtual l10n::Result<std::vector<Contract>> Save(const base::Context& ctx,
                                                   const std::vector<Contract>& contracts) = 0;
  // Loads the contracts of the keys, edits them, stores what the edit gives and flags the
  // exchanges as checked, in one transaction.
  virtual l10n::Result<std::vector<Contract>> Update(const base::Context& ctx,
                                                     const std::vector<Key>& keys,
                                                     const std::vector<std::string>& checked,
                                                     const Apply& apply) = 0;
};

}  // namespace dravo::contract
