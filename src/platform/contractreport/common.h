#pragma once

// What both views are built with: the formatter of the snapshot, catalogue texts, type names,
// path lists and the parts of an example card.

#include <string>
#include <string_view>
#include <vector>

#include "domain/contract/types.h"
#include "l10n/args.h"
#include "platform/contractreport/view.h"
#include "platform/htmlreport/formatter.h"

namespace dravo::contractreport {

// What the page shows for a value that is missing.
inline constexpr std::string_view kDash = "\u2014";

struct Builder {
  explicit Builder(const htmlreport::ZonedTime& now);

  htmlreport::Formatter f;

  std::string T(std::string_view key, const l10n::Args& args = {}) const;
  Html Rich(std::string_view key, const l10n::Args& args = {},
            const htmlreport::Codes& codes = {}) const;
  // `Label` of the set; the empty set is the text of `absent`.
  std::string TypeNames(contract::Types types, std::string_view absent) const;
  // The first three paths as code, then the escaped `and_more` text with the count left out.
  Html Names(const std::vector<std::string>& paths, std::string_view and_more) const;
  // "#" and the sequence as code while the exchange exists, the day and time when `with_time`,
  // and the server as code; joined by " · ".
  Html Meta(const Sighting& s, bool with_time) const;
  // "{date}" as the day and the time with seconds.
  std::string DayTime(base::Time t) const;
};

}  // namespace dravo::contractreport
