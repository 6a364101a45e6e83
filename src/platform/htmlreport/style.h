#pragma once

#include <string_view>

namespace dravo::htmlreport {

// The one style sheet that every HTML report places whole in its style element: design tokens
// with light and dark values, page frame, components, narrow screens and print. It loads nothing.
std::string_view Style();

}  // namespace dravo::htmlreport
