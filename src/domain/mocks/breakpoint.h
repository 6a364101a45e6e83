#pragma once

// The breakpoint list of a workspace: which exchanges are held for the user, and at which stage.

#include <string>
#include <vector>

#include "base/json.h"
#include "domain/mocks/match.h"
#include "l10n/error.h"

namespace dravo::mocks {

extern const l10n::Error kBreakpointStage;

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

  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("enabled", &Breakpoints::enabled),
                      base::json::Member("rules", &Breakpoints::rules)};
  }
  friend bool operator==(const Breakpoints&, const Breakpoints&) = default;
};

}  // namespace dravo::mocks
