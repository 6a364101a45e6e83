#include "domain/apiclient/importing/yaml_scalar.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace dravo::importing::yaml {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool AllOf(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

bool IsNullText(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

std::optional<bool> BoolText(std::string_view s) {
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  return std::nullopt;
}

bool IsIntText(std::string_view s) {
  if (s.starts_with("0o")) return AllOf(s.substr(2), [](char c) { return c >= '0' && c <= '7'; });
  if (s.starts_with("0x")) return AllOf(s.substr(2), IsHex);
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  return AllOf(s, IsDigit);
}

bool IsSpecialFloat(std::string_view s) {
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return true;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  return s == ".inf" || s == ".Inf" || s == ".INF";
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool IsFloatText(std::string_view s) {
  if (IsSpecialFloat(s)) return true;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t int_digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++int_digits;
  std::size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++frac_digits;
    if (int_digits == 0 && frac_digits == 0) return false;
  } else if (int_digits == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// The integer rule: the signed 64-bit range gives an integer, an unsigned value above it a
// float; anything else stays text.
Value IntegerValue(const std::string& text) {
  std::string_view s = text;
  bool negative = false;
  int base = 10;
  if (s.starts_with("0o")) {
    base = 8;
    s.remove_prefix(2);
  } else if (s.starts_with("0x")) {
    base = 16;
    s.remove_prefix(2);
  } else if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (s.empty() || r.ec != std::errc{} || r.ptr != s.data() + s.size()) return Value(text);
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return Value(text);
    return Value(magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                       : -static_cast<std::int64_t>(magnitude));
  }
  if (magnitude <= kMax) return Value(static_cast<std::int64_t>(magnitude));
  return Value(static_cast<double>(magnitude));
}

Value FloatValue(const std::string& text) {
  if (!IsFloatText(text) || IsSpecialFloat(text)) return Value(text);
  std::string_view s = text;
  if (s.front() == '+') s.remove_prefix(1);
  double d = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  if (r.ptr != s.data() + s.size()) return Value(text);
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow would be infinite and stays text.
    auto e = s.find_first_of("eE");
    if (e != s.npos && e + 1 < s.size() && s[e + 1] == '-')
      return Value(s.front() == '-' ? -0.0 : 0.0);
    return Value(text);
  }
  if (r.ec != std::errc{} || !std::isfinite(d)) return Value(text);
  return Value(d);
}

}  // namespace

Tag Resolve(std::string_view plain) {
  if (IsNullText(plain)) return Tag::kNull;
  if (BoolText(plain)) return Tag::kBool;
  if (plain == "<<") return Tag::kMerge;
  char c = plain.front();
  if (!IsDigit(c) && c != '-' && c != '+' && c != '.') return Tag::kStr;
  if (IsIntText(plain)) return Tag::kInt;
  if (IsFloatText(plain)) return Tag::kFloat;
  return Tag::kStr;
}

Tag TagOf(std::string_view reported, std::string_view text) {
  if (reported == "?" || reported.empty()) return Resolve(text);
  if (reported == "!") return Tag::kStr;
  constexpr std::string_view kStandard = "tag:yaml.org,2002:";
  if (!reported.starts_with(kStandard)) return Tag::kOther;
  std::string_view name = reported.substr(kStandard.size());
  if (name == "null") return Tag::kNull;
  if (name == "bool") return Tag::kBool;
  if (name == "int") return Tag::kInt;
  if (name == "float") return Tag::kFloat;
  if (name == "str") return Tag::kStr;
  if (name == "merge") return Tag::kMerge;
  return Tag::kOther;
}

Value ScalarValue(Tag tag, const std::string& text) {
  switch (tag) {
    case Tag::kNull:
      return Value();
    case Tag::kBool:
      if (auto b = BoolText(text)) return Value(*b);
      return Value(text);
    case Tag::kInt:
      return IntegerValue(text);
    case Tag::kFloat:
      return FloatValue(text);
    default:
      return Value(text);
  }
}

}  // namespace dravo::importing::yaml
