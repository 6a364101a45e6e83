#include "domain/contract/contract.h"

#include <algorithm>

#include "base/utf8.h"
#include "domain/traffic/exchange.h"
#include "domain/traffic/path_template.h"

namespace dravo::contract {

Key Endpoint::On(std::string host) const {
  return Key{std::move(host), method, path_template, status};
}

Key Key::Of(std::string host, std::string_view method, std::string path_template, int status) {
  return Key{std::move(host), base::utf8::ToUpper(method), std::move(path_template), status};
}

Endpoint Key::Endpoint() const { return contract::Endpoint{method, path_template, status}; }

Key KeyOf(const traffic::Exchange& exchange) {
  // Exchange::Host is what the exchange store writes into its host column, port included.
  return Key::Of(exchange.Host(), exchange.request.method,
                 traffic::EndpointTemplate(exchange.Path()), exchange.StatusCode());
}

std::map<std::string, std::string> BaselineField::Examples(Types set) const {
  std::map<std::string, std::string> out;
  for (const TypeSeen& entry : observed) {
    if (set.Has(entry.type) && !entry.example.empty()) {
      out.insert_or_assign(std::string(entry.type.Name()), entry.example);
    }
  }
  return out;
}

void BaselineField::Sight(const Field& f, const Response& r) {
  ++seen;
  last_exchange = r.exchange;
  last_server = r.server;
  for (std::string_view name : f.types.Names()) {
    Types type = Types::Named(name);
    std::string example = f.Example(type);
    auto it = std::find_if(observed.begin(), observed.end(),
                           [&](const TypeSeen& t) { return t.type == type; });
    if (it == observed.end()) {
      observed.push_back(TypeSeen{type, 1, r.exchange, r.server, r.at, std::move(example)});
      continue;
    }
    ++it->seen;
    it->last_exchange = r.exchange;
    it->last_server = r.server;
    it->last_seen_at = r.at;
    it->example = std::move(example);
  }
}

void BaselineField::Accept(const Drift& drift) {
  if (drift.kind == kChangeType || drift.kind == kChangeNull) {
    types |= drift.now;
  } else if (drift.kind == kChangeAdded) {
    types |= drift.now;
    required = false;
  } else if (drift.kind == kChangeMissing) {
    required = false;
  }
}

void BaselineField::Undo(const Drift& drift) {
  if (drift.kind == kChangeType || drift.kind == kChangeNull) {
    types = types.Without(drift.now) | drift.was;
  } else if (drift.kind == kChangeAdded) {
    types = Types();
    required = false;
  } else if (drift.kind == kChangeMissing) {
    required = true;
  }
}

ExchangeMark ExchangeMark::Limited() const {
  ExchangeMark out{exchange, event_id, total, {}};
  std::size_t kept = std::min(paths.size(), kMaxMarkPaths);
  out.paths.assign(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(kept));
  out.total = std::max(total, static_cast<int>(kept));
  return out;
}

Shape Contract::Baseline() const {
  Shape shape;
  shape.fields.reserve(fields.size());
  for (const BaselineField& f : fields) {
    if (f.types.Empty()) continue;
    Field field;
    field.path = f.path;
    field.types = f.types;
    field.count = f.seen;
    field.optional = !f.required;
    field.examples = f.Examples(f.types);
    shape.fields.push_back(std::move(field));
  }
  shape.partial.paths = fields.size() >= kMaxFields;
  return shape;
}

CheckMode Backlog::Mode() const {
  if (unchecked == 0) return CheckMode::kNone;
  if (accepted || first_unchecked >= last_checked || total - unchecked < responses) {
    return CheckMode::kUncheckedOnly;
  }
  return CheckMode::kReplayAll;
}

std::int64_t Backlog::Work() const {
  switch (Mode()) {
    case CheckMode::kUncheckedOnly:
      return unchecked;
    case CheckMode::kReplayAll:
      return total;
    case CheckMode::kNone:
      break;
  }
  return 0;
}

bool Backlog::Replayable() const {
  return !accepted && responses > 0 && total - unchecked >= responses;
}

}  // namespace dravo::contract
