#pragma once

// One line of a body excerpt as the reports draw it: a gap row, or the line number, indent,
// key, value and trailing comma. Each report writes the value part its own way.

#include <functional>

#include "platform/htmlreport/excerpt.h"
#include "platform/htmlreport/markup.h"

namespace dravo::htmlreport {

using LineValue = std::function<void(Markup& m, const Line& line)>;

void ExcerptLine(Markup& m, const Line& line, const LineValue& value);

}  // namespace dravo::htmlreport
