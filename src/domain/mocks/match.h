#pragma once

// The request pattern of mock rules, chaos rules and breakpoints.

#include <string>
#include <vector>

#include "base/json.h"
#include "l10n/error.h"

namespace dravo::mocks {

extern const l10n::Error kPathInvalid;
extern const l10n::Error kMethodInvalid;

// A condition on a query parameter ("query") or a body field ("body").
struct Condition {
  std::string source;
  std::string name;
  std::string value;

  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("source", &Condition::source),
                      base::json::Member("name", &Condition::name),
                      base::json::Member("value", &Condition::value)};
  }
  friend bool operator==(const Condition&, const Condition&) = default;
};

struct Match {
  std::string method;  // upper case; empty means any method
  std::string host;    // normalised host without port; empty means any host
  std::string path;    // segment glob beginning with "/"
  std::vector<Condition> conditions;

  // Method trimmed and upper-cased, host normalised, path trimmed. Conditions are left as they
  // are: the breakpoints, the only users so far, drop them.
  Match Normalize() const;
  // The path, then the method.
  l10n::Result<void> Validate() const;

  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("method", &Match::method),
                      base::json::Member("host", &Match::host),
                      base::json::Member("path", &Match::path),
                      base::json::Member("conditions", &Match::conditions, base::json::kOmitEmpty)};
  }
  friend bool operator==(const Match&, const Match&) = default;
};

}  // namespace dravo::mocks
