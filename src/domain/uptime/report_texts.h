#pragma once

// The words a report shows for its grades, cells and chain break points.

#include <cstdint>
#include <string_view>

#include "domain/uptime/report.h"
#include "l10n/phrase.h"

namespace dravo::uptime {

// "normal", "fair" or "low"; the zero phrase for anything else (a tally without checks).
l10n::Phrase GradePhrase(std::string_view grade);
l10n::Phrase CellPhrase(CellState state);
// -1 the sign-in, k step k; the zero phrase for 0.
l10n::Phrase BreakPointPhrase(std::int64_t position);

}  // namespace dravo::uptime
