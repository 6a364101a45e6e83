#pragma once

// The problems a report's server table shows, and those of a new report that the previous one
// did not have.

#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "domain/certcheck/decline.h"
#include "domain/certcheck/set.h"
#include "domain/certcheck/snapshot.h"
#include "l10n/error.h"
#include "platform/certcheck/input.h"
#include "platform/certcheck/report.h"
#include "platform/certcheck/verify.h"

namespace dravo::certcheck {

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
