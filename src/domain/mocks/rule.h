#pragma once

// Mock rules: a request pattern paired with a canned answer, and the choice of the rule that
// answers a request.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "domain/mocks/fields.h"
#include "domain/mocks/match.h"
#include "l10n/error.h"

namespace dravo::mocks {

// Identifiers are UUID text made by the callers; this package never checks their form.
using ID = std::string;
using CaseID = std::string;
using ServerID = std::string;

struct Header {
  std::string name;
  std::string value;

  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("name", &Header::name),
                      base::json::Member("value", &Header::value)};
  }
  friend bool operator==(const Header&, const Header&) = default;
};

// Header names trimmed, nameless headers dropped; values and order unchanged.
std::vector<Header> NormalizeHeaders(const std::vector<Header>& headers);

struct Response {
  int status = 200;             // 200 to 599
  std::vector<Header> headers;  // in order; names may repeat
  int delay_ms = 0;             // 0 to 60000
  // In a file the bare name of the body file beside the rule's file; in memory its full path.
  // Empty means an empty body.
  std::string body_file;

  // The first Content-Type value, any letter case of the name; empty when there is none.
  std::string ContentType() const;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("status", &Response::status), Member("headers", &Response::headers),
                      Member("delayMs", &Response::delay_ms),
                      Member("bodyFile", &Response::body_file, base::json::kOmitEmpty)};
  }
  friend bool operator==(const Response&, const Response&) = default;
};

struct Rule {
  ID id;
  std::string name;         // 1 to 128 code points after trimming
  std::string description;  // at most 2000 code points
  bool enabled = false;     // a disabled rule answers only when a case enables it
  Match match;
  Response response;

  // Name and description trimmed, match normalised, status 0 made 200, headers normalised.
  Rule Normalize() const;
  // Name, description, path, status, delay, method, then the conditions.
  l10n::Result<void> Validate() const;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &Rule::id),
                      Member("name", &Rule::name),
                      Member("description", &Rule::description, base::json::kOmitEmpty),
                      Member("enabled", &Rule::enabled),
                      Member("match", &Rule::match),
                      Member("response", &Rule::response)};
  }
  friend bool operator==(const Rule&, const Rule&) = default;
};

// An enabled rule for any method and host on "/", answering 200 with JSON and no body.
Rule New(ID id, std::string name);

// Puts 200 in place of an informational status (100 to 199) and gives back the code it
// replaced; the stores report each lifted file.
std::optional<int> LiftInformational(int& status);

// Whether `a` is chosen before `b` when both answer: higher specificity, then the lower-cased
// name, then the identifier (byte order).
bool Precedes(const Rule& a, int a_specificity, const Rule& b, int b_specificity);

// The answering rule: the first, in precedence order, of the enabled rules that cover the
// request and whose conditions hold. The body is read at most once.
std::optional<Rule> Select(const std::vector<Rule>& rules, const Request& request);

}  // namespace dravo::mocks
