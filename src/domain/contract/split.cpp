// Settling fields of mixed types: the type seen most often stays in the baseline, and the others
// become a recorded change that the user sees as a drift and can accept.

#include <algorithm>

#include "domain/contract/contract.h"
#include "domain/contract/reference.h"

namespace dravo::contract {

// Picks the entry with the latest `last_seen_at` among those whose type is in `set`. On equal
// times the earlier entry wins, and with no match the result is a default TypeSeen.
TypeSeen BaselineField::Witness(Types set) const {
  const TypeSeen* candidate = nullptr;
  for (const TypeSeen& entry : observed) {
    if (!set.Contains(entry.type) || entry.type.Empty()) continue;
    if (!candidate || entry.last_seen_at > candidate->last_seen_at) candidate = &entry;
  }
  return candidate ? *candidate : TypeSeen{};
}

// Works on a copy and leaves this contract as it was; paths that are unknown or not of mixed types
// are skipped.
Contract Contract::Split(const std::vector<std::string>& paths) const {
  Contract out = *this;
  PathIndex index = out.IndexFields();
  struct Filed {
    Response response;
    std::vector<Change> changes;
  };
  std::vector<Filed> filed;
  for (const std::string& path : paths) {
    auto it = index.find(path);
    if (it == index.end()) continue;
    BaselineField& field = out.fields[it->second];
    if (!MixedTypes(field.types)) continue;
    const TypeSeen* most = nullptr;
    for (const TypeSeen& seen : field.observed) {
      // Null never competes: with string seen 5 times, number 3 and null 9, string is kept. A tie
      // goes to the earlier entry.
      if (seen.type == kNull || !field.types.Contains(seen.type) || seen.type.Empty()) continue;
      if (!most || seen.seen > most->seen) most = &seen;
    }
    Types kept = most ? most->type : LowestReal(field.types);
    // Null stays beside the kept type, so in that example string and null remain and only number
    // is dropped.
    Types kept_set = kept | (field.types & kNull);
    Types dropped = field.types.Without(kept_set);
    TypeSeen witness = field.Witness(dropped);
    std::string was_example;
    for (const TypeSeen& seen : field.observed) {
      if (seen.type == kept) {
        was_example = seen.example;
        break;
      }
    }
    Change change{path,        ChangeKind(kChangeType), kept_set,
                  field.types, std::move(was_example),  witness.example,
                  false};
    // Changes whose witnesses share an exchange go into one Record call.
    auto at = std::find_if(filed.begin(), filed.end(), [&](const Filed& f) {
      return f.response.exchange == witness.last_exchange;
    });
    if (at == filed.end()) {
      filed.push_back(
          {Response{witness.last_exchange, witness.last_seen_at, witness.last_server, Shape()},
           {}});
      // push_back may invalidate iterators, so `at` is taken again.
      at = filed.end() - 1;
    }
    at->changes.push_back(std::move(change));
    // Narrowed only now, because the change above needs the full set.
    field.types = kept_set;
  }
  // Drifts of a split carry no match before the change.
  Sighting last = std::move(out.last_match);
  out.last_match = Sighting{};
  for (const Filed& f : filed) (void)out.Record(f.changes, f.response);
  out.last_match = std::move(last);
  return out;
}

}  // namespace dravo::contract
