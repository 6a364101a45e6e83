/*
 * Gathers what is needed to present a recorded response or a contract: the shape, the contract,
 * the drifts found and the sequences of the exchanges they refer to. Model parses the stored body,
 * looks the contract up by key and lets AttachEvent add the event. Accepting and undoing go
 * through Act, which runs the store call, and Settle, which tells the listeners and then reads the
 * new state. The contract store is optional: lookups come back empty without it, while actions
 * return an error.
 */
#include "app/contracts/contract_cases.h"

#include <set>
#include <utility>

#include "app/contracts/contract_key.h"
#include "domain/contract/errors.h"
#include "platform/storage/sqlite/database_error.h"

namespace dravo::app {
namespace {

// Appends the exchange ids of an event and its drifts in the order first met. Empty ids are
// dropped, and seen is owned by the caller so that repeats are also caught across events: an event
// with x2 and x1 whose drift names x2 and x1 again adds just two ids.
void AddRefs(const contract::Event& event, std::vector<std::string>& out,
             std::set<std::string>& seen) {
  auto add = [&](const std::string& id) {
    if (!id.empty() && seen.insert(id).second) out.push_back(id);
  };
  add(event.first_after_exchange);
  add(event.last_before_exchange);
  for (const auto& d : event.drifts) {
    add(d.first_after_exchange);
    add(d.last_before_exchange);
  }
}

bool Listed(const contract::ExchangeMark& mark, const std::string& path) {
  for (const auto& p : mark.paths) {
    if (p.path == path) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> ExchangeRefs(const std::vector<contract::Event>& events) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& e : events) AddRefs(e, out, seen);
  return out;
}

// Repeats are removed only within the events of one contract. The last match goes in unchecked, so
// the list may hold an empty id or the same id twice.
std::vector<std::string> ContractRefs(const std::vector<contract::Contract>& contracts) {
  std::vector<std::string> out;
  for (const auto& c : contracts) {
    out.push_back(c.last_match.exchange);
    auto events = ExchangeRefs(c.events);
    out.insert(out.end(), events.begin(), events.end());
  }
  return out;
}

l10n::Result<contract::Shape> ContractCases::ParseResponse(const base::Context& ctx,
                                                           const traffic::Detail& exchange) {
  auto source = BodyOf("response", exchange);
  if (!source) return std::unexpected(source.error());
  // Without a way to open bodies the answer is kNotJSON, which Model turns into "no model" and not
  // into a failure.
  if (!deps_.open) return std::unexpected(contract::kNotJSON);
  auto body = OpenDecoded(deps_.open, *source);
  if (!body) return std::unexpected(body.error());
  auto shape = contract::Parse(ReaderOf(ctx, **body), source->truncated);
  (void)(*body)->Finish();
  // Checked before the parse result, because a context that ends in mid-read can look like broken
  // JSON. Reported as kNotJSON, it would make Model return an empty result and hide the
  // cancellation.
  if (auto ended = sqlite::ContextError(ctx)) return std::unexpected(*ended);
  if (!shape) return std::unexpected(shape.error());
  // The recorded truncation also marks the shape as partial, whatever the parser concluded from
  // the bytes it got.
  if (exchange.response_truncated) shape->partial.body = true;
  return std::move(*shape);
}

// Has three outcomes: an error, an empty value when there is nothing to model (no exchange store,
// not JSON, size 0 or unparsable), or a model. A response without a contract still gets a model,
// built from its shape alone.
l10n::Result<std::optional<ResponseModel>> ContractCases::Model(const base::Context& ctx,
                                                                const std::string& exchange) {
  if (!deps_.exchanges) return std::optional<ResponseModel>();
  auto detail = deps_.exchanges->Get(ctx, traffic::ID(exchange));
  if (!detail) return std::unexpected(detail.error());
  if (detail->response_kind != traffic::kKindJSON || detail->response_size == 0) {
    return std::optional<ResponseModel>();
  }
  auto shape = ParseResponse(ctx, *detail);
  if (!shape) {
    if (shape.error() == contract::kNotJSON) return std::optional<ResponseModel>();
    return std::unexpected(shape.error());
  }
  ResponseModel model;
  model.exchange = std::move(*detail);
  model.shape = std::move(*shape);
  // Taken from model.exchange, since detail has been moved from by now.
  auto key = ContractKeyOfDetail(model.exchange);
  if (key && deps_.contracts) {
    auto found = deps_.contracts->ContractOf(ctx, *key);
    if (found) {
      model.contract = std::move(*found);
      auto checked = deps_.contracts->Checked(ctx, exchange);
      if (!checked) return std::unexpected(checked.error());
      model.analyzed = *checked;
      // Needs model.contract to be set, as it reads the contract's id, and must run before the
      // fields are built, because it fills the drifts they are built with.
      if (auto attached = AttachEvent(ctx, model); !attached) {
        return std::unexpected(attached.error());
      }
      model.fields = contract::Model(*model.contract, model.shape, model.drifts);
      return std::optional<ResponseModel>(std::move(model));
    }
    // Only "not found" falls through to the model without a contract; other store errors are
    // passed on.
    if (found.error() != contract::kContractNotFound) return std::unexpected(found.error());
  }
  model.fields = contract::Model(contract::Contract{}, model.shape, {});
  return std::optional<ResponseModel>(std::move(model));
}

// Adds the event in which this response was marked, along with the contract's history and the
// sequences. A response without a mark, or whose event is not in the history, is a success that
// leaves event, history and sequences unset. The caller guarantees a contract store and a loaded
// model.contract.
l10n::Result<void> ContractCases::AttachEvent(const base::Context& ctx, ResponseModel& model) {
  const std::string exchange = model.exchange.id.String();
  auto mark = deps_.contracts->FoundMark(ctx, exchange);
  if (!mark) return std::unexpected(mark.error());
  if (mark->event_id == 0 || mark->total == 0) return {};
  auto history = deps_.contracts->History(ctx, model.contract->id);
  if (!history) return std::unexpected(history.error());
  for (const auto& event : *history) {
    if (event.id != mark->event_id) continue;
    model.event = event;
    for (const auto& d : event.drifts) {
      // Keeps only the drifts this response showed: if the event has drifts for id and name but
      // the mark lists id, only id is attached.
      if (Listed(*mark, d.path)) model.drifts.push_back(d);
    }
    break;
  }
  if (!model.event) return {};
  // The history can be moved because the event and its drifts were copied out in the loop.
  model.history = std::move(*history);
  auto sequences = Sequences(ctx, ExchangeRefs({*model.event}));
  if (!sequences) return std::unexpected(sequences.error());
  model.sequences = std::move(*sequences);
  return {};
}

l10n::Result<std::vector<ContractEvidence>> ContractCases::Evidence(const base::Context& ctx,
                                                                    const contract::Node& node) {
  std::vector<ContractEvidence> out;
  if (!deps_.contracts) return out;
  auto contracts = deps_.contracts->NodeContracts(ctx, node);
  if (!contracts) return std::unexpected(contracts.error());
  // One lookup covers all contracts, and each piece of evidence gets a copy of the whole map. The
  // ids are collected first, as the contracts are moved out below.
  auto sequences = Sequences(ctx, ContractRefs(*contracts));
  if (!sequences) return std::unexpected(sequences.error());
  out.reserve(contracts->size());
  for (auto& c : *contracts) out.push_back({std::move(c), *sequences});
  return out;
}

l10n::Result<std::optional<contract::Contract>> ContractCases::ContractOf(
    const base::Context& ctx, const contract::Key& key) {
  if (!deps_.contracts) return std::optional<contract::Contract>();
  auto found = deps_.contracts->ContractOf(ctx, key);
  if (!found) {
    // A missing contract is an ordinary answer here and becomes an empty value, the same as having
    // no store.
    if (found.error() == contract::kContractNotFound) return std::optional<contract::Contract>();
    return std::unexpected(found.error());
  }
  return std::optional<contract::Contract>(std::move(*found));
}

l10n::Result<SequenceMap> ContractCases::Sequences(const base::Context& ctx,
                                                   const std::vector<std::string>& exchanges) {
  if (!deps_.contracts) return SequenceMap();
  return deps_.contracts->Sequences(ctx, exchanges);
}

// Runs after the store has accepted the action, so it returns no error: a failed read would
// otherwise make a completed change look failed. Each failure just leaves less in the evidence,
// down to the contract id alone.
ContractEvidence ContractCases::Settle(const base::Context& ctx, const contract::Outcome& outcome) {
  ContractEvidence evidence;
  evidence.contract.id = outcome.contract_id;
  auto loaded = deps_.contracts->ContractByID(ctx, outcome.contract_id);
  if (deps_.contracts_changed) deps_.contracts_changed();
  ContractChange change;
  change.marks = outcome.marks;
  // Copied, because loaded is moved into the evidence below. If loading failed, the marks are
  // still announced, without a contract.
  if (loaded) change.contracts = {*loaded};
  // Told before anything else is read: the change is made whatever happens next.
  if (deps_.announce) deps_.announce(change);
  if (!loaded) return evidence;
  evidence.contract = std::move(*loaded);
  auto history = deps_.contracts->History(ctx, outcome.contract_id);
  if (!history) return evidence;
  // Has to be set before ContractRefs runs, which takes the exchange ids from these events.
  evidence.contract.events = std::move(*history);
  auto sequences = Sequences(ctx, ContractRefs({evidence.contract}));
  if (sequences) evidence.sequences = std::move(*sequences);
  return evidence;
}

// Runs one store action and settles its outcome. If the store is absent or the action fails, the
// error is returned before Settle, so nothing is announced.
template <class Action>
l10n::Result<ContractEvidence> ContractCases::Act(const base::Context& ctx, Action&& action) {
  if (!deps_.contracts) return std::unexpected(deps_.unavailable);
  auto outcome = action(*deps_.contracts);
  if (!outcome) return std::unexpected(outcome.error());
  return Settle(ctx, *outcome);
}

// The time is read inside the callback, so the clock is asked only when there is a store to act
// on.
l10n::Result<ContractEvidence> ContractCases::AcceptChange(const base::Context& ctx,
                                                           std::int64_t drift) {
  return Act(ctx, [&](contract::Repository& r) { return r.AcceptDrift(ctx, drift, deps_.now()); });
}

l10n::Result<ContractEvidence> ContractCases::AcceptEvent(const base::Context& ctx,
                                                          std::int64_t event) {
  return Act(ctx, [&](contract::Repository& r) { return r.AcceptEvent(ctx, event, deps_.now()); });
}

// Undoing takes no time, unlike accepting, but settles and announces in the same way.
l10n::Result<ContractEvidence> ContractCases::UndoChange(const base::Context& ctx,
                                                         std::int64_t drift) {
  return Act(ctx, [&](contract::Repository& r) { return r.UndoDrift(ctx, drift); });
}

l10n::Result<ContractEvidence> ContractCases::UndoEvent(const base::Context& ctx,
                                                        std::int64_t event) {
  return Act(ctx, [&](contract::Repository& r) { return r.UndoEvent(ctx, event); });
}

}  // namespace dravo::app
