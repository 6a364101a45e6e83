#pragma once

// The breakpoint list of a workspace: which exchanges are held for the user, and at which stage.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "domain/mocks/errors.h"
#include "domain/mocks/match.h"
#include "l10n/error.h"

namespace dravo::mocks {

using BreakpointID = std::string;

struct Breakpoint {
  BreakpointID id;
  bool enabled = false;
  Match match;
  bool request = false;   // hold before the request goes upstream
  bool response = false;  // hold before the response goes to the client

  // The match normalised and its conditions removed.
  Breakpoint Normalize() const;
  // A stage must be set and the match valid; the identifier is not looked at.
  l10n::Result<void> Validate() const;
  // Whether this rule alone would hold the exchange: enabled, and its match covers method,
  // host and path.
  bool Matches(std::string_view method, std::string_view host, std::string_view path) const;

  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("id", &Breakpoint::id),
                      base::json::Member("enabled", &Breakpoint::enabled),
                      base::json::Member("match", &Breakpoint::match),
                      base::json::Member("request", &Breakpoint::request),
                      base::json::Member("response", &Breakpoint::response)};
  }
  friend bool operator==(const Breakpoint&, const Breakpoint&) = default;
};

struct Breakpoints {
  bool enabled = true;  // master switch
  std::vector<Breakpoint> rules;

  // Whether to hold the request and the response: an OR over every enabled rule that covers
  // the exchange, so one rule per stage holds both; nothing when the master switch is off.
  std::pair<bool, bool> Stages(std::string_view method, std::string_view host,
                               std::string_view path) const;
  // The list with every rule of the same ID replaced in place, or the rule appended. Neither
  // normalises nor validates.
  Breakpoints With(const Breakpoint& rule) const;
  // The list without the rules of that ID; breakpoint-not-found (and the list unchanged) when
  // there was none.
  std::pair<Breakpoints, std::optional<l10n::Error>> Without(const BreakpointID& id) const;

  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("enabled", &Breakpoints::enabled),
                      base::json::Member("rules", &Breakpoints::rules)};
  }
  friend bool operator==(const Breakpoints&, const Breakpoints&) = default;
};

}  // namespace dravo::mocks
