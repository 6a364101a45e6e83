#pragma once

// Values of a saved request changed for one chain step only: query parameters, headers and
// fields of a JSON body, each set or removed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "domain/apiclient/request.h"
#include "l10n/error.h"

namespace dravo::chain {

using OverrideOp = std::string;
inline constexpr std::string_view kOpSet = "set";
inline constexpr std::string_view kOpRemove = "remove";

using ValueType = std::string;
inline constexpr std::string_view kTypeString = "string";
inline constexpr std::string_view kTypeNumber = "number";
inline constexpr std::string_view kTypeBoolean = "boolean";
inline constexpr std::string_view kTypeJSON = "json";
inline constexpr std::string_view kTypeNull = "null";

using OverridePart = std::string;
inline constexpr std::string_view kPartQuery = "query";
inline constexpr std::string_view kPartHeaders = "headers";
inline constexpr std::string_view kPartBody = "body";

// A query parameter or header row.
struct ParamOverride {
  std::string name;
  OverrideOp op;
  std::string value;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("name", &ParamOverride::name), Member("op", &ParamOverride::op),
                      Member("value", &ParamOverride::value, base::json::kOmitEmpty)};
  }
  friend bool operator==(const ParamOverride&, const ParamOverride&) = default;
};

// A row for one field of a JSON body, addressed by a field path such as items[0].count.
struct BodyOverride {
  std::string path;
  OverrideOp op;
  std::string value;
  ValueType type;

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("path", &BodyOverride::path), Member("op", &BodyOverride::op),
                      Member("value", &BodyOverride::value, kOmitEmpty),
                      Member("type", &BodyOverride::type, kOmitEmpty)};
  }
  friend bool operator==(const BodyOverride&, const BodyOverride&) = default;
};

struct Override {
  std::vector<ParamOverride> query;
  std::vector<ParamOverride> headers;
  std::vector<BodyOverride> body;

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("query", &Override::query, kOmitEmpty),
                      Member("headers", &Override::headers, kOmitEmpty),
                      Member("body", &Override::body, kOmitEmpty)};
  }
  friend bool operator==(const Override&, const Override&) = default;
};

// The rows in all three lists; 0 for no override.
std::size_t Count(const Override& override);
std::size_t Count(const std::optional<Override>& override);

// Names and paths trimmed, "set" for an empty operation, "string" for an empty body type, and
// what a row does not use cleared; none when there are no rows. Values are kept as written.
std::optional<Override> NormalizeOverride(const std::optional<Override>& override);

// Why a body could not be edited: the failing body row (-1 for the body as a whole) and the
// localised error. The error that Apply returns carries it (Find<OverrideFailure>), reads as
// `err` and unwraps to it.
struct OverrideFailure {
  OverridePart part;  // always "body"
  int row = -1;
  l10n::Error err;
};

// The body that is not JSON, or not readable as a body template.
extern const l10n::Error kOverrideBody;

// The request with the rows applied. Query rows edit the address's query or the parameter
// list, header rows the header list, body rows the JSON body as a tree that keeps document order,
// repeated keys, numbers as written and {{name}} placeholders where JSON allows no text. On
// failure the request is not changed and the error carries an OverrideFailure.
l10n::Result<apiclient::Request> Apply(const std::optional<Override>& override,
                                       const apiclient::Request& request);

// The tests that validation shares with Apply.
bool IsBodyTemplate(std::string_view text);
// Trimmed: "{{", a name, "}}", with "}}" only once.
bool IsPlaceholder(std::string_view value);
// The trimmed value is one JSON number token exactly as a JSON reader sees it.
bool IsNumberLiteral(std::string_view value);
// Mode "json" and a body (or "{}" when blank) that reads as a body template.
bool BodyEditable(const apiclient::Request& request);

}  // namespace dravo::chain
