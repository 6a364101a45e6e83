#pragma once

// A certificate report as one self-contained HTML page: no script, nothing loaded from outside,
// light and dark on screen and fit for paper. Every value comes from the report, escaped for
// where it lands; the page adds its frame, headings and footer in the current language.

#include <string>
#include <string_view>

#include "l10n/error.h"
#include "platform/certcheck/report.h"

namespace dravo::certreport {

// The page, or "couldn't build the HTML report" and nothing.
l10n::Result<std::string> Render(std::string_view product, std::string_view version,
                                 const certcheck::Report& report);

}  // namespace dravo::certreport
