#pragma once

// Capture rules: after a response arrives, each enabled rule takes one value from the JSON body
// (by field path), a header or a cookie the response sets, and names it as a variable.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "domain/traffic/header.h"

namespace dravo::apiclient {

// "body" (the default), "header" or "cookie".
using CaptureSource = std::string;
inline constexpr std::string_view kCaptureBody = "body";
inline constexpr std::string_view kCaptureHeader = "header";
inline constexpr std::string_view kCaptureCookie = "cookie";

struct Capture {
  bool enabled = false;
  CaptureSource source;
  // A field path for "body", a header name for "header", a cookie name for "cookie".
  std::string path;
  std::string variable;
  bool secret = false;
  // The value also goes into the active environment.
  bool environment = false;

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("enabled", &Capture::enabled),
                      Member("source", &Capture::source),
                      Member("path", &Capture::path),
                      Member("variable", &Capture::variable),
                      Member("secret", &Capture::secret, kOmitEmpty),
                      Member("environment", &Capture::environment, kOmitEmpty)};
  }
  friend bool operator==(const Capture&, const Capture&) = default;
};

// Path and variable trimmed; a source other than exactly "header" or "cookie" becomes "body".
Capture Normalize(Capture capture);

// An ASCII letter, digit, "_", "." or "-", then any of those or "$": never a dynamic "$" name.
bool ValidVariableName(std::string_view name);

// What captures and hints read of a response.
struct Response {
  int status = 0;
  traffic::Header headers;  // names as recorded
  std::string body;         // empty when the caller has none at hand
};

// A 2xx status.
bool Successful(const Response& response);

// "off" (disabled, or no path or variable), "invalid" (bad variable name or body path),
// "skipped" (status not 2xx), "missing" (nothing found) or "captured".
using CaptureStatus = std::string;
inline constexpr std::string_view kCaptureOff = "off";
inline constexpr std::string_view kCaptureInvalid = "invalid";
inline constexpr std::string_view kCaptureSkipped = "skipped";
inline constexpr std::string_view kCaptureMissing = "missing";
inline constexpr std::string_view kCaptured = "captured";

// The outcome of one rule.
struct Captured {
  int index = 0;         // of the rule in the request's list
  std::string variable;  // after normalising
  std::string value;     // empty unless captured
  bool secret = false;
  bool environment = false;
  CaptureStatus status;

  friend bool operator==(const Captured&, const Captured&) = default;
};

// One result per rule, in rule order. The body is decoded at most once, and only when an
// enabled body rule gets that far.
std::vector<Captured> CaptureAll(const std::vector<Capture>& captures, const Response& response);

struct CookiePair {
  std::string name;
  std::string value;
};

// The name and value before the first ";" of one Set-Cookie line, the value without
// surrounding double quotes; nothing without "=" or with an empty name.
std::optional<CookiePair> SetCookiePair(std::string_view line);
// The value when the line sets the cookie of exactly that name.
std::optional<std::string> SetCookieValue(std::string_view line, std::string_view name);

// The first JSON value of a body, or nothing for a blank body or one that does not start with
// a complete value. Text after that value is not examined.
std::optional<base::json::Document> DecodeJSON(std::string_view body);

}  // namespace dravo::apiclient
