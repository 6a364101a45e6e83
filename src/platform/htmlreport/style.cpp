/*
 * Finds the reports' style sheet among the files embedded in the program.
 */
#include "platform/htmlreport/style.h"

#include "embedded/dravo_platform_htmlreport_style.h"

namespace dravo::htmlreport {

std::string_view Style() { return base::FindEmbedded(embedded::Files(), "style.css"); }

}  // namespace dravo::htmlreport
