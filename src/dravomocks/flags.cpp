#include "dravomocks/flags.h"

#include <limits>

#include "base/quote.h"

namespace dravo::dravomocks {
namespace {

std::optional<bool> ParseBool(std::string_view text) {
  for (std::string_view word : {"1", "t", "T", "true", "True", "TRUE"}) {
    if (text == word) return true;
  }
  for (std::string_view word : {"0", "f", "F", "false", "False", "FALSE"}) {
    if (text == word) return false;
  }
  return std::nullopt;
}

// The value as the parser quotes it, without the quotation marks around it.
std::string Escaped(std::string_view value) {
  std::string quoted = base::Quote(value);
  return quoted.substr(1, quoted.size() - 2);
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

}  // namespace

std::optional<std::int64_t> ParseInteger(std::string_view text, bool* out_of_range) {
  *out_of_range = false;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  unsigned base = 10;
  if (text.size() >= 2 && text[0] == '0') {
    char p = static_cast<char>(text[1] | 0x20);
    if (p == 'x' || p == 'o' || p == 'b') {
      base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
      text.remove_prefix(2);
    } else {
      base = 8;
      text.remove_prefix(1);
    }
  }
  if (text.empty()) return std::nullopt;
  // Magnitudes up to 2^63 fit: the negative end of the range is one larger than the positive.
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  std::uint64_t value = 0;
  bool overflow = false;
  for (char c : text) {
    const int digit = DigitValue(c);
    if (digit >= static_cast<int>(base)) return std::nullopt;
    if (!overflow && value > (limit - static_cast<std::uint64_t>(digit)) / base) overflow = true;
    if (!overflow) value = value * base + static_cast<std::uint64_t>(digit);
  }
  if (overflow) {
    *out_of_range = true;
    return std::nullopt;
  }
  if (negative) return value == 0 ? 0 : -static_cast<std::int64_t>(value - 1) - 1;
  return static_cast<std::int64_t>(value);
}

std::string DescribeFlagError(const FlagFailure& failure) {
  const std::string option = "--" + failure.name;
  switch (failure.kind) {
    case FlagFailure::Kind::kHelp:
      return {};
    case FlagFailure::Kind::kUnknown:
      return "unknown option " + option;
    case FlagFailure::Kind::kNeedsValue:
      return "option " + option + " needs a value";
    case FlagFailure::Kind::kSyntax:
      return "bad option syntax " + failure.argument;
    case FlagFailure::Kind::kNumber:
      return "invalid value “" + Escaped(failure.argument) + "” for option " + option +
             ": expected a number";
    case FlagFailure::Kind::kRange:
      return "invalid value “" + Escaped(failure.argument) + "” for option " + option +
             ": number out of range";
    case FlagFailure::Kind::kBoolean:
      return "invalid value “" + Escaped(failure.argument) + "” for option " + option +
             ": expected true or false";
  }
  return {};
}

void FlagSet::Text(std::string name, std::string* target) { options_[std::move(name)] = target; }
void FlagSet::Bool(std::string name, bool* target) { options_[std::move(name)] = target; }
void FlagSet::Int(std::string name, std::int64_t* target) { options_[std::move(name)] = target; }

std::variant<std::vector<std::string>, FlagFailure> FlagSet::Parse(
    std::span<const std::string> args) {
  using Kind = FlagFailure::Kind;
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    std::string_view name(arg);
    name.remove_prefix(1);
    if (name[0] == '-') {
      name.remove_prefix(1);
      if (name.empty()) {  // "--" ends the options and is consumed
        ++i;
        break;
      }
    }
    if (name[0] == '-' || name[0] == '=') return FlagFailure{Kind::kSyntax, "", arg};
    ++i;
    std::optional<std::string> value;
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
    }
    auto found = options_.find(name);
    if (found == options_.end()) {
      if (name == "h" || name == "help") return FlagFailure{Kind::kHelp, std::string(name), ""};
      return FlagFailure{Kind::kUnknown, std::string(name), ""};
    }
    seen_.insert(std::string(name));
    if (auto* flag = std::get_if<bool*>(&found->second)) {
      if (!value) {
        **flag = true;
        continue;
      }
      auto parsed = ParseBool(*value);
      if (!parsed) return FlagFailure{Kind::kBoolean, std::string(name), *value};
      **flag = *parsed;
      continue;
    }
    if (!value) {
      if (i >= args.size()) return FlagFailure{Kind::kNeedsValue, std::string(name), ""};
      value = args[i++];
    }
    if (auto* flag = std::get_if<std::string*>(&found->second)) {
      **flag = *value;
      continue;
    }
    bool out_of_range = false;
    auto number = ParseInteger(*value, &out_of_range);
    if (!number) {
      return FlagFailure{out_of_range ? Kind::kRange : Kind::kNumber, std::string(name), *value};
    }
    *std::get<std::int64_t*>(found->second) = *number;
  }
  return std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
}

}  // namespace dravo::dravomocks
