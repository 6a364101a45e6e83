#pragma once

// One condition a response must meet: a status range, a text in the body, a header, or a value
// at a JSON path. Monitors and chain steps share it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "domain/uptime/observation.h"
#include "l10n/error.h"
#include "l10n/phrase.h"

namespace dravo::uptime {

using AssertionKind = std::string;
inline constexpr std::string_view kKindStatus = "status";
inline constexpr std::string_view kKindBody = "body";
inline constexpr std::string_view kKindHeader = "header";
inline constexpr std::string_view kKindJSON = "json";

using Operator = std::string;
inline constexpr std::string_view kOpContains = "contains";
inline constexpr std::string_view kOpNotContains = "notContains";
inline constexpr std::string_view kOpEquals = "equals";
inline constexpr std::string_view kOpNotEquals = "notEquals";
inline constexpr std::string_view kOpExists = "exists";
inline constexpr std::string_view kOpNotExists = "notExists";
inline constexpr std::string_view kOpGreater = "greater";
inline constexpr std::string_view kOpLess = "less";

struct Assertion {
  AssertionKind kind;
  std::string target;  // a header name or a field path
  Operator op;         // not used by "status"
  std::string value;   // the expected text, number or status ranges

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("kind", &Assertion::kind),
                      Member("target", &Assertion::target, kOmitEmpty),
                      Member("operator", &Assertion::op, kOmitEmpty),
                      Member("value", &Assertion::value, kOmitEmpty)};
  }
  friend bool operator==(const Assertion&, const Assertion&) = default;
};

// Inclusive status code ranges; a single code has low == high.
using StatusRange = std::pair<int, int>;

// Comma-separated codes and ranges between 100 and 599, blanks allowed around items and
// hyphens, empty items skipped; at least one range.
l10n::Result<std::vector<StatusRange>> ParseStatusRanges(std::string_view value);

// The target trimmed; a status assertion keeps only its trimmed value.
Assertion Normalize(Assertion assertion);

// A known kind and operator, a target where one is needed, well-formed status ranges.
l10n::Result<void> Validate(const Assertion& assertion);

struct Checked {
  bool ok = false;
  l10n::Phrase failure;  // empty when ok
};

// Whether the observed response meets the condition, and the failure phrase when it does not.
// The phrase quotes what was observed (a header's value included): callers mask it.
Checked Check(const Assertion& assertion, const Observation& observation);

// What the condition looked at, as one short line ("HTTP 200", "Content-Type = text/plain").
std::string Actual(const Assertion& assertion, const Observation& observation);

}  // namespace dravo::uptime
