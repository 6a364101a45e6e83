#pragma once

#include <string>

#include "base/json.h"
#include "domain/mocks/rule.h"

namespace dravo::mocks {

// A problem found in a workspace file.
struct Problem {
  std::string path;     // the file, absolute
  std::string message;  // localised
  CaseID case_id;       // the case the file belongs to; not written
  // The problem makes the case unusable: the console runner refuses to activate it. Not written.
  bool blocking = false;

  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("path", &Problem::path),
                      base::json::Member("message", &Problem::message)};
  }
  friend bool operator==(const Problem&, const Problem&) = default;
};

}  // namespace dravo::mocks
