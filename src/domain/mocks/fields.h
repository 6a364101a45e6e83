#pragma once

// How conditions read a request: query values, form fields and flattened JSON bodies, named in
// body-path form ("data.items[0].id").

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/mocks/match.h"

namespace dravo::mocks {

using Values = std::map<std::string, std::vector<std::string>>;

// The request to be answered.
struct Request {
  std::string method;
  std::string host;  // as received, possibly with a port
  std::string path;  // without the query
  Values query;      // every name with its values in order of appearance
  std::string content_type;
  // Gives the body bytes; read only when a body condition is tested, at most once per selection.
  std::function<std::string()> body;
};

// The steps of a body path (keys and indexes), or nothing when the text is not one.
std::optional<int> BodyPathSteps(std::string_view name);
// "$.a.b" becomes "a.b" and "$[0].id" becomes "[0].id" when the rest is a body path; every
// other name stays.
std::string CanonicalBodyName(std::string_view name);

// The fields of a body for conditions: a URL-encoded form by its pairs, anything else as JSON
// flattened into body paths (one value each, numbers as written). None for an empty body, one
// over 256 KiB, or one that is neither a form nor a single JSON object or array.
std::optional<Values> BodyFields(std::string_view content_type, std::string_view body);

// Every query parameter under "query", then every body field under "body".
std::map<Field, std::vector<std::string>> RequestFields(const Values& query,
                                                        std::string_view content_type,
                                                        std::string_view body);

// A URL-encoded form or query: "+" is a blank, percent escapes decoded, a pair without "=" has
// an empty value, a pair that does not decode is skipped.
Values ParseForm(std::string_view text);

}  // namespace dravo::mocks
