#pragma once

// A named set of variables. Its JSON form is the content of ".environment.json" files.

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "domain/traffic/term.h"
#include "l10n/error.h"

namespace dravo::apiclient {

using EnvironmentID = traffic::Term<struct EnvironmentIDTag>;

// Eight U+2022 BULLET characters, shown in place of secret values.
inline constexpr std::string_view kMask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

struct Variable {
  std::string key;    // compared trimmed when placeholders are resolved
  std::string value;  // as entered; may hold placeholders of other variables
  bool enabled = false;
  bool secret = false;  // hidden in the interface, recorded history and reports

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("key", &Variable::key), Member("value", &Variable::value),
                      Member("enabled", &Variable::enabled),
                      Member("secret", &Variable::secret, base::json::kOmitEmpty)};
  }
  friend bool operator==(const Variable&, const Variable&) = default;
};

struct Environment {
  EnvironmentID id;  // never holds "~"
  std::string name;
  std::vector<Variable> variables;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &Environment::id), Member("name", &Environment::name),
                      Member("variables", &Environment::variables)};
  }
  friend bool operator==(const Environment&, const Environment&) = default;
};

// The name trimmed; identifier and variables kept.
Environment Normalize(Environment environment);
// An identifier with "~" first, then the name.
l10n::Result<void> Validate(const Environment& environment);
// A copy whose secret variables with a value read as kMask.
Environment Concealed(Environment environment);

}  // namespace dravo::apiclient
