#pragma once

// Environment variables proposed for what a group of requests saved from recorded traffic
// shares (one base address, repeated headers, session cookies, secret-looking query
// parameters), the rewrite of the requests to placeholders once the user accepted some, and the
// merge of new or imported variables into an environment. Nothing here fails: input that does
// not fit a rule only prevents that proposal.

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "domain/apiclient/environment.h"
#include "domain/apiclient/request.h"

namespace dravo::apiclient {

using SuggestionKind = std::string;
inline constexpr std::string_view kSuggestBaseURL = "baseUrl";
inline constexpr std::string_view kSuggestHeader = "header";
inline constexpr std::string_view kSuggestCookie = "cookie";
inline constexpr std::string_view kSuggestQuery = "query";

struct Suggestion {
  std::string key{};    // unique within one Suggest
  std::string value{};  // for an authorization header the part after the scheme
  SuggestionKind kind{};
  std::string source{};  // header name (lower case), cookie or parameter name; empty for baseUrl
  std::string prefix{};  // stays in front of the placeholder, such as "Bearer "
  int count = 0;         // occurrences; requests for baseUrl
  bool secret = false;
  // A secret-looking header whose requests carry different values: `value` is the first one,
  // and Apply rewrites only the headers that hold it, so no request silently changes its token.
  bool values_differ = false;

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("key", &Suggestion::key),
                      Member("value", &Suggestion::value),
                      Member("kind", &Suggestion::kind),
                      Member("source", &Suggestion::source),
                      Member("prefix", &Suggestion::prefix, kOmitEmpty),
                      Member("count", &Suggestion::count),
                      Member("secret", &Suggestion::secret),
                      Member("valuesDiffer", &Suggestion::values_differ, kOmitEmpty)};
  }
  friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

// The proposals for a group of requests: base address, then headers, cookies and query
// parameters, each group by name. What two or more requests share needs two of them; the
// credentials (secret-looking headers, cookies and parameters) need only one.
std::vector<Suggestion> Suggest(const std::vector<Request>& requests);
// Copies of the requests with the accepted values replaced by "{{key}}"; the given requests
// stay as they are.
std::vector<Request> Apply(const std::vector<Request>& requests,
                           const std::vector<Suggestion>& accepted);
// One enabled variable per suggestion with a key that is not blank.
std::vector<Variable> VariablesFrom(const std::vector<Suggestion>& accepted);
// Each new variable replaces the one with its key, or is appended.
std::vector<Variable> MergeVariables(std::vector<Variable> current,
                                     const std::vector<Variable>& added);
// As MergeVariables, except that a blank imported value never wipes a value the user has: the
// existing variable stays (secret when either is).
std::vector<Variable> MergeImportedVariables(std::vector<Variable> current,
                                             const std::vector<Variable>& imported);
// Lower camel case of the letter and digit runs of the text ("X-Api-Key" gives xApiKey); "value"
// when there are none.
std::string VariableName(std::string_view text);
// Whether the lower-cased name contains token, secret, key, auth, session, password,
// credential or signature.
bool LooksSecret(std::string_view name);

}  // namespace dravo::apiclient
