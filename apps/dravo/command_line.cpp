/*
 * Reads the arguments from left to right in one pass and turns them into a Parsed, whose outcome
 * tells the caller whether to run, print help or report an error. ParseCommandLine splits a flag
 * into a name and an optional value, hands the value to ParseBool or ParseInt, and leaves through
 * Malformed at the first mistake. Usage builds its text apart from the parsing, so a new flag
 * needs a branch in one and a line in the other.
 */
#include "command_line.h"

#include <fmt/core.h>

#include <limits>
#include <optional>

#include "base/quote.h"

namespace dravo::entry {

namespace {

constexpr std::string_view kDevUsage = "development mode: log to the console";
constexpr std::string_view kWaitPidUsage = "wait for the previous version to exit after an update";

std::optional<bool> ParseBool(std::string_view s) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"})
    if (s == t) return true;
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"})
    if (s == f) return false;
  return std::nullopt;
}

// 99 is above the largest base, 16, so the caller's check of the digit against the base refuses
// signs, spaces and other characters. Letters past the base fall to the same check: 'g' is 16.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// A whole number with an optional sign and base prefix ("0x", "0o", "0b", or "0" for octal);
// underscores may separate digits. Errors are "parse error" and "value out of range".
std::optional<std::string> ParseInt(std::string_view s, std::int64_t& out) {
  const std::string_view whole = s;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  bool prefixed = false;
  if (s.size() >= 2 && s[0] == '0') {
    // Setting bit 0x20 lowers an ASCII letter, so 0X reads as 0x, and leaves a digit as it is.
    const char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x' || p == 'o' || p == 'b') {
      base = p == 'x' ? 16 : (p == 'o' ? 8 : 2);
      s.remove_prefix(2);
      prefixed = true;
    } else {
      base = 8;
      s.remove_prefix(1);
      prefixed = true;
    }
  }
  if (s.empty() && !prefixed) return "parse error";
  if (s.empty() && base != 8) return "parse error";
  // Underscores only between digits (or right after a prefix).
  bool last_digit = prefixed;
  std::uint64_t value = 0;
  bool overflow = false;
  for (char c : s) {
    if (c == '_') {
      if (!last_digit) return "parse error";
      last_digit = false;
      continue;
    }
    const int d = DigitValue(c);
    if (d >= base) return "parse error";
    last_digit = true;
    // Tested before multiplying, since an unsigned product would wrap unnoticed. In base 10 with
    // 1844674407370955161 read so far, a 5 still fits and a 6 does not. The loop goes on after an
    // overflow so that a bad character further on is still reported as a parse error.
    if (value > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) /
                    static_cast<unsigned>(base)) {
      overflow = true;
    } else {
      value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
  }
  if (!last_digit && whole.find('_') != std::string_view::npos) return "parse error";
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  if (overflow || value > limit) return "value out of range";
  // Negated while unsigned, because 2^63 has no positive std::int64_t; 0 - 2^63 wraps to 2^63,
  // which converts to the minimum.
  out = negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
  return std::nullopt;
}

Parsed Malformed(std::string error) {
  Parsed parsed;
  parsed.outcome = Parsed::Outcome::kMalformed;
  parsed.error = std::move(error);
  return parsed;
}

}  // namespace

Parsed ParseCommandLine(std::span<const std::string_view> args) {
  Parsed parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view s = args[i];
    if (s.size() < 2 || s[0] != '-') break;
    std::size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) break;  // "--" ends the flags
    }
    std::string_view name = s.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Malformed(fmt::format("bad flag syntax: {}", s));
    }
    std::optional<std::string_view> value;
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "dev") {
      // A bare flag does not look at the next argument: "-dev false" sets dev and then stops at
      // "false", the first argument that is not a flag.
      if (!value) {
        parsed.flags.dev = true;
        continue;
      }
      auto b = ParseBool(*value);
      if (!b) {
        return Malformed(fmt::format("invalid boolean value {} for -{}: parse error",
                                     base::Quote(*value), name));
      }
      parsed.flags.dev = *b;
    } else if (name == "wait-pid") {
      if (!value) {
        if (i + 1 >= args.size())
          return Malformed(fmt::format("flag needs an argument: -{}", name));
        // Taken whatever it looks like, so "-wait-pid -7" gives -7; advancing i keeps the loop
        // from reading it as a flag.
        value = args[++i];
      }
      std::int64_t pid = 0;
      if (auto error = ParseInt(*value, pid)) {
        return Malformed(
            fmt::format("invalid value {} for flag -{}: {}", base::Quote(*value), name, *error));
      }
      parsed.flags.wait_pid = pid;
    } else if (name == "h" || name == "help") {
      parsed.outcome = Parsed::Outcome::kHelp;
      return parsed;
    } else {
      return Malformed(fmt::format("flag provided but not defined: -{}", name));
    }
  }
  return parsed;
}

std::string Usage(std::string_view program) {
  return fmt::format(
      "Usage of {}:\n"
      "  -dev\n"
      "    \t{}\n"
      "  -wait-pid int\n"
      "    \t{}\n",
      program, kDevUsage, kWaitPidUsage);
}

}  // namespace dravo::entry
