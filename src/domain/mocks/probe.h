#pragma once

// The request of one selection, with its body fields decoded on first use. Internal to the
// library: one probe belongs to one call of Select, Resolve or Unmatched.

#include <optional>
#include <string>
#include <vector>

#include "domain/mocks/fields.h"
#include "domain/mocks/match.h"
#include "domain/mocks/rule.h"

namespace dravo::mocks {

class Probe {
 public:
  explicit Probe(const Request& request) : request_(request) {}

  const Request& request() const { return request_; }
  // Query conditions first, then body conditions, each in list order; the body is read only
  // once every query condition held.
  bool Holds(const std::vector<Condition>& conditions);
  // The values the request carries for a field; empty when it has none.
  const std::vector<std::string>& ValuesOf(const Field& field);

 private:
  const Values& Body();

  const Request& request_;
  Values body_;
  bool decoded_ = false;
};

// The selection walk of Select, Resolve and a server's Respond: the first, in precedence order,
// of the rules that take part, cover the request and whose conditions hold. R is a Rule or an
// Endpoint, so a server's endpoints are walked without copies.
template <class R, class TakesPart>
const R* Best(const std::vector<R>& rules, const Request& request, TakesPart takes_part) {
  Probe probe(request);
  const R* best = nullptr;
  int best_specificity = 0;
  for (const R& rule : rules) {
    if (!takes_part(rule) || !rule.match.Covers(request.method, request.host, request.path)) {
      continue;
    }
    int specificity = rule.match.Specificity();
    if (best && !Precedes(rule, specificity, *best, best_specificity)) continue;
    // A rule whose conditions fail never blocks a less specific one.
    if (!probe.Holds(rule.match.conditions)) continue;
    best = &rule;
    best_specificity = specificity;
  }
  return best;
}

}  // namespace dravo::mocks
