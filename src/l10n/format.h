#pragma once

#include <string>
#include <string_view>

#include "l10n/args.h"

namespace dravo::l10n {

// An argument written the way a message shows it: numbers grouped per language, anything else in
// its default text form.
std::string FormatNumber(std::string_view lang, const Arg& value);
std::string FormatInteger(std::string_view lang, std::int64_t value);
std::string FormatUnsigned(std::string_view lang, std::uint64_t value);
// Shortest exact form with at most six decimals; NaN and infinities print as an em dash.
std::string FormatFloat(std::string_view lang, double value);
// Exactly `decimals` decimals, half-even on the exact value; minus only when a digit is not zero.
std::string FormatFixed(std::string_view lang, int decimals, double value);
std::string GroupDigits(std::string_view lang, std::string_view digits, bool negative);

}  // namespace dravo::l10n
