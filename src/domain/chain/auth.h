#pragma once

// The sign-in block of a chain: which saved requests sign in and refresh, where the token, the
// refresh token and the expiry stand in their responses, and under which variables the steps
// find them.

#include <string>
#include <vector>

#include "base/json.h"
#include "domain/apiclient/capture.h"
#include "domain/apiclient/request.h"
#include "domain/chain/tokens.h"

namespace dravo::chain {

using apiclient::RequestID;

// The kind of one authorization call; steps have none.
using AuthKind = std::string;
inline constexpr std::string_view kAuthSignIn = "signIn";
inline constexpr std::string_view kAuthRefresh = "refresh";

inline constexpr std::string_view kDefaultTokenVariable = "token";
inline constexpr std::string_view kDefaultRefreshVariable = "refreshToken";

struct Auth {
  RequestID sign_in;
  RequestID refresh;           // optional, never the sign-in request
  std::string token_path;      // a field path into the response body
  std::string token_variable;  // "token" after Normalize when empty
  std::string refresh_path;
  std::string refresh_variable;  // "refreshToken" after Normalize when a refresh path is set
  std::string expires_path;

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("signIn", &Auth::sign_in),
                      Member("refresh", &Auth::refresh, kOmitEmpty),
                      Member("tokenPath", &Auth::token_path),
                      Member("tokenVariable", &Auth::token_variable),
                      Member("refreshPath", &Auth::refresh_path, kOmitEmpty),
                      Member("refreshVariable", &Auth::refresh_variable, kOmitEmpty),
                      Member("expiresPath", &Auth::expires_path, kOmitEmpty)};
  }
  friend bool operator==(const Auth&, const Auth&) = default;
};

// Every field trimmed, the default variable names filled in, a refresh variable without a
// refresh path cleared.
Auth Normalize(Auth auth);

// The sign-in request, then the refresh request when there is one.
std::vector<RequestID> RequestIDs(const Auth& auth);

// A refresh request is set, the token has a value, and the refresh token is at hand when the
// block reads one.
bool CanRefresh(const Auth& auth, const Token& token);

// The rules that take the token and the refresh token from a sign-in or refresh response:
// secret, never written into an environment.
std::vector<apiclient::Capture> Captures(const Auth& auth);

// The seven fields joined by U+001F: a token obtained under other settings is not used.
std::string Fingerprint(const Auth& auth);

}  // namespace dravo::chain
