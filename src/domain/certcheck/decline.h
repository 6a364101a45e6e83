#pragma once

// What got worse between two reports of one set: the new problems the alert of a scheduled
// check carries. A problem is the same across reports when its kind, host and platform are,
// whatever range, reason or days it names.

#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "domain/certcheck/set.h"
#include "domain/certcheck/verdict.h"
#include "domain/traffic/term.h"

namespace dravo::certcheck {

// The kinds, in the order in which problems are listed.
using ProblemKind = traffic::Term<struct ProblemKindTag>;
inline constexpr std::string_view kProblemUnreachable = "unreachable";
inline constexpr std::string_view kProblemExpired = "expired";
inline constexpr std::string_view kProblemRejected = "rejected";
inline constexpr std::string_view kProblemExpiring = "expiring";

struct Problem {
  ProblemKind kind{};
  std::string host{};      // the display form
  Platform platform{};     // "rejected" only
  std::string versions{};  // the failing column's title; "rejected" only
  Reason reason{};         // the failing cell's reason; "rejected" only
  base::Time expires{};    // "expired" and "expiring"
  int days = 0;            // whole days from the report's moment to the expiry; "expiring" only

  friend bool operator==(const Problem&, const Problem&) = default;
};

struct Decline {
  SetID set_id{};
  std::string title{};      // the new report's
  base::Time checked_at{};  // the new report's moment
  std::vector<Problem> problems{};

  bool Worse() const { return !problems.empty(); }
  // The first problem, or an empty one.
  Problem Main() const { return problems.empty() ? Problem{} : problems.front(); }

  friend bool operator==(const Decline&, const Decline&) = default;
};

}  // namespace dravo::certcheck
