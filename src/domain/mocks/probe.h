#pragma once

// The request of one selection, with its body fields decoded on first use. Internal to the
// library: one probe belongs to one call of Select, Resolve or Unmatched.

#include <functional>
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

// The selection walk of Select and Resolve: the first, in precedence order, of the rules that
// take part, cover the request and whose conditions hold.
const Rule* Best(const std::vector<Rule>& rules, const Request& request,
                 const std::function<bool(const Rule&)>& takes_part);

}  // namespace dravo::mocks
