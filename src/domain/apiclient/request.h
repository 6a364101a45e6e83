#pragma once

// The saved request of the API client. Its JSON form is the content of ".request.json" files and
// of every file that embeds a request. Texts may hold placeholders (placeholder.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "domain/apiclient/capture.h"
#include "domain/traffic/term.h"
#include "l10n/error.h"

namespace dravo::apiclient {

using RequestID = traffic::Term<struct RequestIDTag>;

inline constexpr int kMaxNameLength = 128;  // code points
inline constexpr std::int64_t kDefaultTimeoutMs = 30000;

// One query parameter, header or form field.
struct KeyValue {
  std::string key;
  std::string value;
  bool enabled = false;  // only enabled pairs with a non-blank key are sent
  std::string description;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("key", &KeyValue::key), Member("value", &KeyValue::value),
                      Member("enabled", &KeyValue::enabled),
                      Member("description", &KeyValue::description, base::json::kOmitEmpty)};
  }
  friend bool operator==(const KeyValue&, const KeyValue&) = default;
};

// Kept as text: a mode this build does not know survives a round trip.
using BodyMode = std::string;
inline constexpr std::string_view kBodyNone = "none";
inline constexpr std::string_view kBodyJSON = "json";
inline constexpr std::string_view kBodyText = "text";
inline constexpr std::string_view kBodyXML = "xml";
inline constexpr std::string_view kBodyForm = "form";            // sent URL-encoded
inline constexpr std::string_view kBodyMultipart = "multipart";  // sent as form fields

struct Body {
  BodyMode mode;
  std::string text;            // "json", "text" and "xml"
  std::vector<KeyValue> form;  // "form" and "multipart"

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("mode", &Body::mode), Member("text", &Body::text, kOmitEmpty),
                      Member("form", &Body::form, kOmitEmpty)};
  }
  friend bool operator==(const Body&, const Body&) = default;
};

using AuthType = std::string;
inline constexpr std::string_view kAuthNone = "none";
inline constexpr std::string_view kAuthBearer = "bearer";
inline constexpr std::string_view kAuthBasic = "basic";
inline constexpr std::string_view kAuthAPIKey = "apikey";

using APIKeyLocation = std::string;
inline constexpr std::string_view kAPIKeyInHeader = "header";
inline constexpr std::string_view kAPIKeyInQuery = "query";

// Fields the chosen type does not use are kept as they are.
struct Auth {
  AuthType type;
  std::string token;     // bearer
  std::string username;  // basic
  std::string password;  // basic
  std::string key;       // apikey: the header or parameter name
  std::string value;     // apikey
  APIKeyLocation in;     // apikey

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("type", &Auth::type),
                      Member("token", &Auth::token, kOmitEmpty),
                      Member("username", &Auth::username, kOmitEmpty),
                      Member("password", &Auth::password, kOmitEmpty),
                      Member("key", &Auth::key, kOmitEmpty),
                      Member("value", &Auth::value, kOmitEmpty),
                      Member("in", &Auth::in, kOmitEmpty)};
  }
  friend bool operator==(const Auth&, const Auth&) = default;
};

struct Settings {
  std::int64_t timeout_ms = 0;  // the whole request; kDefaultTimeoutMs after Normalize when <= 0
  bool follow_redirects = false;
  bool insecure_tls = false;  // do not verify the server's certificate

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("timeoutMs", &Settings::timeout_ms),
                      Member("followRedirects", &Settings::follow_redirects),
                      Member("insecureTls", &Settings::insecure_tls)};
  }
  friend bool operator==(const Settings&, const Settings&) = default;
};

// Members hold what a file holds (zero values for absent keys); NewRequest gives the defaults
// of a new request.
struct Request {
  RequestID id;
  std::string name;    // 1 to kMaxNameLength code points after trimming
  std::string method;  // upper case after Normalize
  std::string url;     // as written; may hold placeholders and a query of its own
  std::vector<KeyValue> query;
  std::vector<KeyValue> headers;
  Body body;
  Auth auth;
  Settings settings;
  std::string notes;
  std::vector<Capture> captures;

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("id", &Request::id),
                      Member("name", &Request::name),
                      Member("method", &Request::method),
                      Member("url", &Request::url),
                      Member("query", &Request::query),
                      Member("headers", &Request::headers),
                      Member("body", &Request::body),
                      Member("auth", &Request::auth),
                      Member("settings", &Request::settings),
                      Member("notes", &Request::notes, kOmitEmpty),
                      Member("captures", &Request::captures, kOmitEmpty)};
  }
  friend bool operator==(const Request&, const Request&) = default;
};

// GET, no address, no body or authentication, 30 s, redirects followed, certificates checked.
Request NewRequest(RequestID id, std::string name);

// Name, URL and method trimmed, the method upper-cased ("GET" when empty), empty body mode and
// auth type "none", captures normalised, a time-out of zero or less the default. Pairs, body
// text and notes are kept byte for byte; normalising twice changes nothing more.
Request Normalize(Request request);

// The name, then the method (upper-cased for the check, not trimmed). The address is not
// checked: a request may be stored without one.
l10n::Result<void> Validate(const Request& request);
// The method, then a non-blank address; the name is not checked.
l10n::Result<void> ValidateForSending(const Request& request);
// Names of requests, environments and import folders: 1 to 128 code points after trimming.
l10n::Result<void> ValidateName(std::string_view name);

// One of GET, POST, PUT, PATCH, DELETE, HEAD, OPTIONS, TRACE, CONNECT after upper-casing.
bool IsKnownMethod(std::string_view method);

// The pairs that are sent: enabled, with a key that is not blank; unchanged and in order.
std::vector<KeyValue> EnabledPairs(const std::vector<KeyValue>& pairs);

// Headers that browsers and clients set on their own (Accept, Host, Sec-*, ...), compared
// trimmed and without regard to case.
bool TechnicalHeader(std::string_view name);

}  // namespace dravo::apiclient
