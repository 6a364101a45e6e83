#pragma once

// The request pattern of mock rules, chaos rules and breakpoints: method, host, path glob and
// conditions on query parameters and body fields.

#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "domain/mocks/errors.h"
#include "l10n/error.h"

namespace dravo::mocks {

// "query" (a query parameter) or "body" (a body field).
using ConditionSource = std::string;
inline constexpr std::string_view kSourceQuery = "query";
inline constexpr std::string_view kSourceBody = "body";

// The identity of one request field.
struct Field {
  ConditionSource source;
  std::string name;

  friend bool operator==(const Field&, const Field&) = default;
  friend auto operator<=>(const Field&, const Field&) = default;
};

// Holds when the request field has at least one value equal to `value` (bytes, exactly).
struct Condition {
  ConditionSource source;
  std::string name;
  std::string value;

  mocks::Field Field() const { return {source, name}; }
  // Source trimmed and lower-cased, name trimmed and, for the body, made canonical; the value
  // stays as it is, white space included.
  Condition Normalize() const;
  l10n::Result<void> Validate() const;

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
  std::string path;    // segment glob beginning with "/": "*" one segment, "**" any number
  std::vector<Condition> conditions;  // all must hold

  // Method trimmed and upper-cased, host normalised, path trimmed, conditions normalised.
  Match Normalize() const;
  // The path, then the method, then the conditions (numbered in their errors).
  l10n::Result<void> Validate() const;
  // Method, host and path alone; conditions are not looked at.
  bool Covers(std::string_view method, std::string_view host, std::string_view path) const;
  // Higher is more specific: 2 for a host, 1 for a method, per segment 8 (literal), 4 ("*") or
  // 0 ("**"), 1000 for a path without "*", 10 per condition.
  int Specificity() const;

  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("method", &Match::method),
                      base::json::Member("host", &Match::host),
                      base::json::Member("path", &Match::path),
                      base::json::Member("conditions", &Match::conditions, base::json::kOmitEmpty)};
  }
  friend bool operator==(const Match&, const Match&) = default;
};

// Non-empty, beginning with "/", without blanks, "?" or "#".
bool ValidPath(std::string_view path);
// Empty or one of Methods(), exactly.
bool ValidMethod(std::string_view method);
// At most 16, each valid once normalised, no field twice; a failure names the condition.
l10n::Result<void> ValidateConditions(const std::vector<Condition>& conditions);
// Whether the segment glob matches the path; slashes at both ends do not count.
bool PathMatches(std::string_view pattern, std::string_view path);
// The allowed methods, in their order: GET, POST, PUT, PATCH, DELETE, HEAD, OPTIONS, TRACE,
// CONNECT.
const std::vector<std::string>& Methods();

}  // namespace dravo::mocks
