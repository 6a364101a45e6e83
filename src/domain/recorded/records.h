#pragma once

// What discovery reads and what it proposes when a chain is made from recorded exchanges.
// Step numbers in these records are 1-based, 0 meaning "not a step"; the internal positions
// (`source`, `row`) are 0-based.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/apiclient/capture.h"
#include "domain/apiclient/environment.h"
#include "domain/apiclient/request.h"
#include "l10n/phrase.h"

namespace dravo::recorded {

using Place = std::string;
inline constexpr std::string_view kPlacePath = "path";
inline constexpr std::string_view kPlaceQuery = "query";
inline constexpr std::string_view kPlaceHeader = "header";
inline constexpr std::string_view kPlaceCookie = "cookie";
inline constexpr std::string_view kPlaceForm = "form";
inline constexpr std::string_view kPlaceBody = "body";

using RejectReason = std::string;
inline constexpr std::string_view kRejectShort = "short";
inline constexpr std::string_view kRejectCommon = "common";
inline constexpr std::string_view kRejectDate = "date";
inline constexpr std::string_view kRejectHost = "host";
inline constexpr std::string_view kRejectEnvironment = "environment";
inline constexpr std::string_view kRejectAmbiguous = "ambiguous";

using ServiceReason = std::string;  // empty for API traffic
inline constexpr std::string_view kServiceHead = "head";
inline constexpr std::string_view kServicePreflight = "preflight";
inline constexpr std::string_view kServiceImage = "image";
inline constexpr std::string_view kServiceFont = "font";
inline constexpr std::string_view kServiceStyle = "style";
inline constexpr std::string_view kServiceScript = "script";
inline constexpr std::string_view kServiceMedia = "media";
inline constexpr std::string_view kServiceAnalytics = "analytics";

using ProblemCode = std::string;
inline constexpr std::string_view kProblemNoSteps = "noSteps";
inline constexpr std::string_view kProblemTooManySteps = "tooManySteps";
inline constexpr std::string_view kProblemTooManyValues = "tooManyValues";

inline constexpr int kMaxSteps = 50;
inline constexpr int kMaxValues = 20000;

// One recorded exchange as the caller read it.
struct Exchange {
  std::string key;
  // URL without the query (scheme, host and path), the query in `query`.
  apiclient::Request request;
  int status = 0;                                           // 0 when there is no response
  std::map<std::string, std::vector<std::string>> headers;  // names as recorded
  std::string body;  // the stored inline body; empty when not available
  std::string content_type;
};

// A saved collection request that a step may reuse.
struct Existing {
  apiclient::Request request;
  std::string folder;
  std::string label;
};

struct Reuse {
  apiclient::RequestID request_id;
  std::string folder;
  std::string label;

  friend bool operator==(const Reuse&, const Reuse&) = default;
};

struct Row {
  std::string key;
  std::string method;  // as recorded
  std::string url;
  std::string name;
  int status = 0;
  ServiceReason service;
  bool included = false;
  int step = 0;
  std::optional<Reuse> reuse;
};

// One place of a request that holds a value.
struct Slot {
  Place place;
  std::string key;  // unique within the request
  std::string label;
  std::string value;
  std::string prefix;   // authorization headers: the scheme and one blank
  bool quoted = false;  // a JSON string
  std::size_t index = 0;
  std::size_t start = 0;  // body: byte span of the token; cookie: the pair's position
  std::size_t end = 0;
  bool secret = false;
};

struct Use {
  std::string id;  // exchange key "|" place "|" place key
  int step = 0;
  Place place;
  std::string name;
  std::string template_text;
  std::string was;  // empty when the link is secret

  std::size_t row = 0;  // exchange index
  Slot slot;
  std::string before;  // the word segment before a path place
};

struct Link {
  std::string id;  // source exchange key "|" source ":" path
  int step = 0;
  apiclient::CaptureSource from;
  std::string path;
  std::string variable;
  bool secret = false;
  std::string value;  // empty when secret
  std::vector<Use> uses;

  std::size_t source = 0;  // 0-based source step
  std::size_t order = 0;   // position among the source response's values
  std::string key;         // innermost member name
  std::string parent;      // enclosing member name
};

struct Rejected {
  int step = 0;
  Place place;
  std::string name;
  std::string value;  // empty when the place is secret
  RejectReason reason;
  int source = 0;
  std::vector<std::string> paths;  // "ambiguous": up to 3
  std::string variable;            // "environment"
};

struct Address {
  std::string origin;
  std::string variable;
};

struct Secret {
  int step = 0;
  Place place;
  std::string name;
  std::string variable;  // empty when the value stays in the request
  bool known = false;

  friend bool operator==(const Secret&, const Secret&) = default;
};

struct AuthSuggestion {
  int sign_in = 0;
  int refresh = 0;
  std::string token_path;
  std::string token_variable;
  std::string refresh_path;
  std::string refresh_variable;
  std::string expires_path;  // may be empty

  std::string token_link;
  std::string refresh_link;
};

struct Problem {
  ProblemCode code;
  l10n::Phrase message;

  std::string Error() const { return message.String(); }
};

struct Plan {
  std::vector<Row> rows;
  std::vector<Link> links;
  std::vector<Rejected> rejected;
  std::vector<Address> addresses;
  std::vector<Secret> secrets;
  std::optional<AuthSuggestion> auth;
  std::string name;
  int values = 0;
  std::optional<Problem> problem;

  // Kept for composition.
  std::vector<Exchange> exchanges;
  std::vector<std::size_t> steps;              // indexes into `exchanges`
  std::vector<apiclient::Variable> variables;  // enabled, with a key
  std::vector<std::string> variable_keys;      // trimmed, of every given variable
  std::vector<Existing> existing;

  int Steps() const { return static_cast<int>(steps.size()); }
};

}  // namespace dravo::recorded
