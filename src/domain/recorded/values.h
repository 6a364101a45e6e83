#pragma once

// The word lists and value rules that decide which recorded values are worth linking.
// The tables are built on first use and never written afterwards.

#include <optional>
#include <string>
#include <string_view>

namespace dravo::recorded {

// Empty, nil, null, true, false or undefined, trimmed and without regard to case.
bool Trivial(std::string_view value);
// Fewer than 4 code points, or a number strictly between -1000 and 1000.
bool Short(std::string_view value);
// A common word of APIs, or a locale such as en-US.
bool CommonWord(std::string_view value);
// A date, optionally with a time and zone.
bool DateLike(std::string_view value);
// The lower-cased name holds token, password, secret, api key, session or cookie.
bool SecretWord(std::string_view name);
// Member names that carry an access token (access_token, token, jwt, id_token, auth-token...).
// Naming and secrecy use the same list, so a member named "token" is always secret.
bool TokenKey(std::string_view name);
bool RefreshKey(std::string_view name);
bool ExpiryKey(std::string_view name);
// Response headers that never carry a value worth linking.
bool IgnoredResponseHeader(std::string_view lower_name);
// userId, order_code, post-slug, id; not valid.
bool IdentifierKey(std::string_view name);
// Not identifier-like and without an ASCII digit: a word such as "users".
bool WordSegment(std::string_view value);
// The variable named by a value that is exactly one "{{name}}" placeholder.
std::optional<std::string> Reference(std::string_view value);

}  // namespace dravo::recorded
