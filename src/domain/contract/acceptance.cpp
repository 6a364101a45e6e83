#include "domain/contract/acceptance.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "domain/contract/errors.h"
#include "domain/contract/path.h"

namespace dravo::contract {
namespace {

bool OpensEmbedded(const Drift& d) {
  return (d.kind == kChangeType || d.kind == kChangeNull) && d.now.Has(kJson) && !d.was.Has(kJson);
}

Types ObservedTypes(const BaselineField& f) {
  Types all;
  for (const TypeSeen& t : f.observed) all |= t.type;
  return all;
}

// Whether one of the drifts was accepted strictly after the instant and passes the test.
template <class Test>
bool AcceptedAfter(const std::vector<Drift>& drifts, base::Time after, Test&& test) {
  for (const Drift& d : drifts) {
    if (d.Accepted() && d.accepted_at > after && test(d)) return true;
  }
  return false;
}

int KindRank(std::string_view kind) {
  if (kind == kChangeMissing) return 0;
  if (kind == kChangeNull) return 1;
  if (kind == kChangeType) return 2;
  if (kind == kChangeAdded) return 3;
  return 4;
}

}  // namespace

std::optional<l10n::Error> UndoError(std::string_view block) {
  if (block.empty()) return std::nullopt;
  if (block == kBlockNotAccepted) return kUndoNotAccepted;
  if (block == kBlockLater) return kUndoLater;
  if (block == kBlockOpenEvent) return kUndoOpenEvent;
  return kUndoWholeEvent;
}

Changed AcceptChange(std::vector<BaselineField> fields, const Drift& drift) {
  auto it = std::find_if(fields.begin(), fields.end(),
                         [&](const BaselineField& f) { return f.path == drift.path; });
  if (it == fields.end()) {
    BaselineField fresh;
    fresh.path = drift.path;
    fresh.first_exchange = drift.first_after_exchange;
    fields.push_back(std::move(fresh));
    it = fields.end() - 1;
  }
  it->Accept(drift);
  Changed out{{}, {drift.path}};
  if (drift.kind == kChangeAdded) {
    it->types |= ObservedTypes(*it);
  } else if (!OpensEmbedded(drift)) {
    out.fields = std::move(fields);
    return out;
  }
  const std::int64_t reference = it->seen;
  for (BaselineField& f : fields) {
    if (!f.types.Empty() || !Within(f.path, drift.path)) continue;
    const Types seen = ObservedTypes(f);
    if (seen.Empty()) continue;
    f.types = seen;
    f.required = f.seen >= reference;
    out.paths.push_back(f.path);
  }
  out.fields = std::move(fields);
  return out;
}

Changed RevertChange(std::vector<BaselineField> fields, const Drift& drift) {
  Changed out;
  const bool clears = drift.kind == kChangeAdded || OpensEmbedded(drift);
  for (BaselineField& f : fields) {
    if (f.path == drift.path) {
      f.Undo(drift);
      out.paths.push_back(f.path);
    } else if (clears && Within(f.path, drift.path) && !f.types.Empty()) {
      f.types = Types();
      f.required = false;
      out.paths.push_back(f.path);
    }
  }
  out.fields = std::move(fields);
  return out;
}

std::vector<Drift> LastAccepted(const Event& event) {
  std::vector<Drift> out;
  if (!event.Accepted()) return out;
  for (const Drift& d : event.drifts) {
    if (d.Accepted() && d.accepted_at == event.accepted_at) out.push_back(d);
  }
  return out;
}

UndoBlock EventUndoBlock(const Event& event, const std::vector<Event>& events) {
  if (!event.Accepted()) return UndoBlock(kBlockNotAccepted);
  for (const Event& other : events) {
    if (other.id == event.id) continue;
    if (!other.Accepted() && other.server == event.server) return UndoBlock(kBlockOpenEvent);
    if (AcceptedAfter(other.drifts, event.accepted_at, [](const Drift&) { return true; })) {
      return UndoBlock(kBlockLater);
    }
  }
  return UndoBlock(kUndoAllowed);
}

UndoBlock DriftUndoBlock(const Event& event, const std::vector<Event>& events, const Drift& drift) {
  if (!drift.Accepted()) return UndoBlock(kBlockNotAccepted);
  if (event.Accepted()) return UndoBlock(kBlockWholeEvent);
  auto related = [&](const Drift& d) {
    return d.id != drift.id &&
           (d.path == drift.path || Within(d.path, drift.path) || Within(drift.path, d.path));
  };
  for (const Event& other : events) {
    if (AcceptedAfter(other.drifts, drift.accepted_at, related)) return UndoBlock(kBlockLater);
  }
  return UndoBlock(kUndoAllowed);
}

ExchangeMark Remark(const Event& event, const ExchangeMark& found) {
  ExchangeMark out{found.exchange, found.event_id, 0, {}};
  if (event.Accepted()) return out;
  std::map<std::string_view, bool> open;
  for (const Drift& d : event.drifts) open.insert_or_assign(d.path, !d.Accepted());
  std::map<std::string_view, bool> listed;
  for (const MarkedPath& p : found.paths) {
    listed.emplace(p.path, true);
    auto it = open.find(p.path);
    if (it == open.end() || it->second) out.paths.push_back(p);
  }
  int unlisted_open = 0;
  for (const auto& [path, is_open] : open) {
    if (is_open && !listed.contains(path)) ++unlisted_open;
  }
  const int remainder = std::max(0, found.total - static_cast<int>(found.paths.size()));
  out.total = std::min(unlisted_open, remainder) + static_cast<int>(out.paths.size());
  return out;
}

int OpenDrifts(const Event& event) {
  return static_cast<int>(std::count_if(event.drifts.begin(), event.drifts.end(),
                                        [](const Drift& d) { return !d.Accepted(); }));
}

std::vector<Group> Groups(const Event& event) {
  std::vector<Drift> sorted = event.drifts;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Drift& a, const Drift& b) {
    if ((a.id == 0) != (b.id == 0)) return b.id == 0;
    return a.id < b.id;
  });
  std::vector<Group> groups;
  for (Drift& d : sorted) {
    const bool typed = d.kind == kChangeType;
    const Types was = typed ? d.was : Types();
    const Types now = typed ? d.now : Types();
    auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
      return g.kind == d.kind && g.was == was && g.now == now;
    });
    if (it == groups.end()) {
      groups.push_back(Group{d.kind, was, now, {}});
      it = groups.end() - 1;
    }
    it->drifts.push_back(std::move(d));
  }
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    const int ka = KindRank(a.kind), kb = KindRank(b.kind);
    if (ka != kb) return ka < kb;
    if (a.drifts.size() != b.drifts.size()) return a.drifts.size() > b.drifts.size();
    if (a.was.Bits() != b.was.Bits()) return a.was.Bits() < b.was.Bits();
    return a.now.Bits() < b.now.Bits();
  });
  return groups;
}

}  // namespace dravo::contract
