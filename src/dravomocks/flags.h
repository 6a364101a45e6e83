#pragma once

// The option syntax of the console program's commands. Options take one or two leading hyphens;
// a text or number takes its value after "=" or from the next argument whatever it looks like; a
// boolean is set by its bare name or by "=" and a boolean word; numbers are signed 64-bit, in
// decimal or with a 0x, 0o or 0b prefix, a leading 0 alone meaning octal; parsing stops at the
// first argument that is not an option (or a lone "-") and after "--"; a later occurrence wins.
// Nothing is written: every outcome comes back as a value.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dravo::dravomocks {

struct FlagFailure {
  enum class Kind {
    kHelp,        // -h, --h, -help or --help
    kUnknown,     // an option the command does not define
    kNeedsValue,  // a non-boolean option ends the arguments
    kSyntax,      // three or more hyphens, or "=" right after them
    kNumber,      // an integer option's value is no number
    kRange,       // an integer option's value is beyond 64 bits
    kBoolean,     // a boolean option's value after "=" is no boolean word
  };
  Kind kind;
  std::string name;      // without hyphens
  std::string argument;  // as typed (bad syntax) or the value
};

// The option error's text for the user; the help request has none.
std::string DescribeFlagError(const FlagFailure& failure);

class FlagSet {
 public:
  void Text(std::string name, std::string* target);
  void Bool(std::string name, bool* target);
  void Int(std::string name, std::int64_t* target);

  // The arguments left over (the first that is not an option and what follows), or a failure.
  std::variant<std::vector<std::string>, FlagFailure> Parse(std::span<const std::string> args);
  // Whether the option occurred on the command line.
  bool Seen(std::string_view name) const { return seen_.contains(std::string(name)); }

 private:
  using Target = std::variant<std::string*, bool*, std::int64_t*>;
  std::map<std::string, Target, std::less<>> options_;
  std::set<std::string> seen_;
};

// A signed 64-bit number with an optional sign and base prefix; none when it is no number.
// `out_of_range` tells a number too large apart from one that is no number at all.
std::optional<std::int64_t> ParseInteger(std::string_view text, bool* out_of_range);

}  // namespace dravo::dravomocks
