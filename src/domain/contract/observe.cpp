// Learning one response into a contract: forming its baseline, checking later responses against
// it and recording what deviated as drifts of one open event per answering server.

#include <algorithm>

#include "domain/contract/contract.h"

namespace dravo::contract {
namespace {

bool TypeLike(std::string_view kind) { return kind == kChangeType || kind == kChangeNull; }

// Folds one sighting of a change into the event's drift of its path.
void Note(Event& event, const Sighting& last_match, const Change& change, const Response& r) {
  Drift fresh{0,
              change.path,
              change.kind,
              change.was,
              change.now,
              change.was_example,
              change.now_example,
              1,
              r.exchange,
              r.at,
              last_match.exchange,
              last_match.at,
              {}};
  auto it = std::find_if(event.drifts.begin(), event.drifts.end(),
                         [&](const Drift& d) { return d.path == change.path; });
  if (it == event.drifts.end()) {
    event.drifts.push_back(std::move(fresh));
    return;
  }
  Drift& drift = *it;
  if (drift.Accepted()) {
    // The path is open again under the same drift.
    fresh.id = drift.id;
    drift = std::move(fresh);
    return;
  }
  ++drift.seen;
  if (!TypeLike(drift.kind) || !TypeLike(change.kind)) return;
  drift.now |= change.now;
  drift.kind = ChangeKind(drift.now.Without(drift.was) == kNull ? kChangeNull : kChangeType);
  if (drift.now_example.empty()) drift.now_example = change.now_example;
}

}  // namespace

ExchangeMark Contract::Observe(const Response& r) {
  Upgrade(r.shape);
  Adopt(r.shape, r.exchange);
  bool was_formed = Formed();
  std::vector<Change> changes =
      was_formed ? Reportable(Compare(fields, r.shape), r.shape) : Form(r.shape, r.exchange);
  ExchangeMark mark{r.exchange, 0, 0, {}};
  if (!changes.empty()) mark = Record(changes, r);
  Remember(r);
  ++responses;
  if (!was_formed && responses >= kFormingResponses) formed_at = r.at;
  if (mark.total == 0) last_match = Sighting{r.exchange, r.at, r.server};
  return mark;
}

std::vector<Change> Contract::Deviations(const Shape& shape) const {
  if (version >= kModelVersion && !HasUnknownEmbedded(shape)) {
    return Reportable(Compare(fields, shape), shape);
  }
  // Only the fields take part; the events stay behind.
  Contract copy;
  copy.version = version;
  copy.responses = responses;
  copy.fields = fields;
  copy.Upgrade(shape);
  copy.Adopt(shape, {});
  return Reportable(Compare(copy.fields, shape), shape);
}

PathIndex Contract::IndexFields() const {
  PathIndex index;
  index.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) index.emplace(fields[i].path, i);
  return index;
}

BaselineField* Contract::FieldFor(PathIndex& index, std::string_view path,
                                  std::string_view exchange) {
  if (auto it = index.find(path); it != index.end()) return &fields[it->second];
  if (fields.size() >= kMaxFields) return nullptr;
  // Views in the index point into the fields' own strings, which move with the vector.
  bool moves = fields.size() == fields.capacity();
  fields.push_back(
      BaselineField{std::string(path), {}, false, 0, std::string(exchange), {}, {}, {}});
  if (moves) {
    index = IndexFields();
  } else {
    index.emplace(fields.back().path, fields.size() - 1);
  }
  return &fields.back();
}

std::vector<Change> Contract::Form(const Shape& shape, std::string_view exchange) {
  Shape base = responses > 0 ? Baseline() : Shape();
  Conflicts conflicts = FindConflicts(base, shape);
  Shape merged = Merge(base, shape);
  PathIndex index = IndexFields();
  for (const Field& m : merged.fields) {
    BaselineField* field = FieldFor(index, m.path, exchange);
    if (!field) continue;
    auto kept = conflicts.keep.find(m.path);
    field->types = kept != conflicts.keep.end() ? kept->second : m.types;
    field->required = !m.optional;
  }
  return std::move(conflicts.changes);
}

void Contract::Remember(const Response& r) {
  PathIndex index = IndexFields();
  for (const Field& f : r.shape.fields) {
    if (BaselineField* field = FieldFor(index, f.path, r.exchange)) field->Sight(f, r);
  }
}

Event& Contract::OpenEvent(const Response& r) {
  for (Event& event : events) {
    if (event.server == r.server && !event.Accepted()) return event;
  }
  Event& event = events.emplace_back();
  event.key = key;
  event.server = r.server;
  event.started_at = r.at;
  event.first_after_exchange = r.exchange;
  event.last_before_exchange = last_match.exchange;
  event.last_before_at = last_match.at;
  event.last_before_server = last_match.server;
  return event;
}

ExchangeMark Contract::Record(const std::vector<Change>& changes, const Response& r) {
  Event& event = OpenEvent(r);
  ++event.responses;
  event.last_seen_at = r.at;
  ExchangeMark mark{r.exchange, 0, static_cast<int>(changes.size()), {}};
  mark.paths.reserve(changes.size());
  for (const Change& change : changes) {
    Note(event, last_match, change, r);
    mark.paths.push_back(MarkedPath{change.path, change.kind, change.was, change.now});
  }
  event.marks.push_back(mark);
  return mark;
}

}  // namespace dravo::contract
