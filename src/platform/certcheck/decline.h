#pragma once

// What got worse between two reports of one set: the problems a report's server table shows,
// and those of a new report that the previous one did not have. A problem is the same across
// reports when its kind, host and platform are, whatever range, reason or days it names.

#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "domain/certcheck/set.h"
#include "domain/certcheck/snapshot.h"
#include "l10n/error.h"
#include "platform/certcheck/input.h"
#include "platform/certcheck/report.h"
#include "platform/certcheck/verify.h"

namespace dravo::certcheck {

// The kinds, in the order in which problems are listed.
using ProblemKind = traffic::Term<struct ProblemKindTag>;
inline constexpr std::string_view kProblemUnreachable = "unreachable";
inline constexpr std::string_view kProblemExpired = "expired";
inline constexpr std::string_view kProblemRejected = "rejected";
inline constexpr std::string_view kProblemExpiring = "expiring";

struct Problem {
  ProblemKind kind;
  std::string host;      // the display form
  Platform platform;     // "rejected" only
  std::string versions;  // the failing column's title; "rejected" only
  Reason reason;         // the failing cell's reason; "rejected" only
  base::Time expires;    // "expired" and "expiring"
  int days = 0;          // whole days from the report's moment to the expiry; "expiring" only

  friend bool operator==(const Problem&, const Problem&) = default;
};

struct Decline {
  SetID set_id;
  std::string title;      // the new report's
  base::Time checked_at;  // the new report's moment
  std::vector<Problem> problems;

  bool Worse() const { return !problems.empty(); }
  // The first problem, or an empty one.
  Problem Main() const { return problems.empty() ? Problem{} : problems.front(); }
};

// The report packed for the store; "save the report" when it cannot be encoded.
l10n::Result<Snapshot> NewSnapshot(const SetID& id, const Report& report);

// The problems of the report's server table, grouped by kind in the listed order; within a kind
// in the order of rows and, within a row, of columns.
std::vector<Problem> Problems(const Report& report);

// Whole days from `from` to `to`, cut; 0 when `to` is the zero time or before `from`.
int DaysBetween(base::Time from, base::Time to);

// The problems of `current` that `previous` did not have; all of them without a previous report.
Decline Compare(const SetID& id, const Report* previous, const Report& current);

}  // namespace dravo::certcheck
