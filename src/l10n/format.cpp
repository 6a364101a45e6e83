#include "l10n/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace dravo::l10n {
namespace {

constexpr std::string_view kMinus = "\u2212";
constexpr std::string_view kDash = "\u2014";

struct Convention {
  std::string_view group;
  std::string_view decimal;
  std::size_t threshold;
};

Convention ConventionOf(std::string_view lang) {
  if (lang == "ru") return {"\u00a0", ",", 5};
  return {",", ".", 4};
}

}  // namespace

std::string GroupDigits(std::string_view lang, std::string_view digits, bool negative) {
  Convention c = ConventionOf(lang);
  std::string out;
  if (negative) out += kMinus;
  if (digits.size() < c.threshold) {
    out += digits;
    return out;
  }
  std::size_t first = digits.size() % 3;
  if (first == 0) first = 3;
  out += digits.substr(0, first);
  for (std::size_t i = first; i < digits.size(); i += 3) {
    out += c.group;
    out += digits.substr(i, 3);
  }
  return out;
}

std::string FormatInteger(std::string_view lang, std::int64_t value) {
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return GroupDigits(lang, std::to_string(magnitude), value < 0);
}

std::string FormatUnsigned(std::string_view lang, std::uint64_t value) {
  return GroupDigits(lang, std::to_string(value), false);
}

std::string FormatFixed(std::string_view lang, int decimals, double value) {
  if (!std::isfinite(value)) return std::string(kDash);
  if (decimals < 0) decimals = 0;
  char buf[400];
  auto r =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, decimals);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string_view integer = text;
  std::string_view fraction;
  if (auto dot = text.find('.'); dot != std::string_view::npos) {
    integer = text.substr(0, dot);
    fraction = text.substr(dot + 1);
  }
  bool nonzero = text.find_first_of("123456789") != std::string_view::npos;
  std::string out = GroupDigits(lang, integer, std::signbit(value) && nonzero);
  if (decimals > 0) {
    out += ConventionOf(lang).decimal;
    out += fraction;
  }
  return out;
}

std::string FormatFloat(std::string_view lang, double value) {
  if (!std::isfinite(value)) return std::string(kDash);
  if (value == std::trunc(value)) return FormatFixed(lang, 0, value);
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  int decimals = 0;
  if (auto dot = text.find('.'); dot != std::string_view::npos) {
    decimals = static_cast<int>(text.size() - dot - 1);
  }
  if (decimals > 6) decimals = 6;
  return FormatFixed(lang, decimals, value);
}

std::string FormatNumber(std::string_view lang, const Arg& value) {
  const auto& v = value.value();
  if (auto* i = std::get_if<std::int64_t>(&v)) return FormatInteger(lang, *i);
  if (auto* u = std::get_if<std::uint64_t>(&v)) return FormatUnsigned(lang, *u);
  if (auto* d = std::get_if<double>(&v)) return FormatFloat(lang, *d);
  return value.Plain();
}

}  // namespace dravo::l10n
