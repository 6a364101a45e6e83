#pragma once

// Suggestions for new capture rules from one response: its body fields, headers and cookies.

#include <string>
#include <vector>

#include "domain/apiclient/capture.h"

namespace dravo::apiclient {

inline constexpr std::size_t kMaxBodyHints = 2000;   // distinct fields
inline constexpr std::size_t kMaxHintExample = 120;  // code points, then "…"

struct BodyHint {
  std::string path;     // concrete path of the first occurrence, usable as a rule's path
  std::string field;    // generalised: "[]" for any item, "{key}" for identifier-like keys
  std::string kind;     // "object", "array", "string", "number", "boolean" or "null"
  std::string example;  // shortened; empty for objects and arrays

  friend bool operator==(const BodyHint&, const BodyHint&) = default;
};

struct HeaderHint {
  std::string name;
  std::string example;

  friend bool operator==(const HeaderHint&, const HeaderHint&) = default;
};

struct CaptureHints {
  std::vector<BodyHint> body;
  std::vector<HeaderHint> headers;
  std::vector<HeaderHint> cookies;
  bool complete = true;  // false when the body had more distinct fields than kMaxBodyHints
};

// Whatever the status: headers by name without regard to case, cookies in order of first
// appearance with their last value, and the fields of a JSON body.
CaptureHints HintsFor(const Response& response);

// More than kMaxHintExample code points cut to that many followed by "…".
std::string Shorten(std::string_view text);

}  // namespace dravo::apiclient
