#include "domain/uptime/decimal.h"

#include <charconv>
#include <system_error>

namespace dravo::uptime {
namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

// The length of a run of digits starting at `i`.
std::size_t Digits(std::string_view text, std::size_t i) {
  std::size_t n = 0;
  while (i + n < text.size() && Digit(text[i + n])) ++n;
  return n;
}

}  // namespace

std::optional<double> ReadDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::size_t i = Digits(text, 0);
  std::size_t mantissa = i;
  if (i < text.size() && text[i] == '.') {
    std::size_t fraction = Digits(text, i + 1);
    mantissa += fraction;
    i += 1 + fraction;
  }
  if (mantissa == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    std::size_t exponent = Digits(text, j);
    if (exponent == 0) return std::nullopt;
    i = j + exponent;
  }
  if (i != text.size()) return std::nullopt;
  double value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace dravo::uptime
