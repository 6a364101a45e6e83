#include "domain/chain/auth.h"

#include "base/strings.h"

namespace dravo::chain {
namespace {

std::string Trimmed(std::string_view text) { return std::string(base::TrimSpace(text)); }

apiclient::Capture SecretBodyRule(const std::string& path, const std::string& variable) {
  apiclient::Capture rule;
  rule.enabled = true;
  rule.source = std::string(apiclient::kCaptureBody);
  rule.path = path;
  rule.variable = variable;
  rule.secret = true;
  return rule;
}

}  // namespace

Auth Normalize(Auth auth) {
  auth.sign_in = RequestID(Trimmed(auth.sign_in.String()));
  auth.refresh = RequestID(Trimmed(auth.refresh.String()));
  for (std::string* field : {&auth.token_path, &auth.token_variable, &auth.refresh_path,
                             &auth.refresh_variable, &auth.expires_path}) {
    *field = Trimmed(*field);
  }
  if (auth.token_variable.empty()) auth.token_variable = std::string(kDefaultTokenVariable);
  if (auth.refresh_path.empty()) {
    auth.refresh_variable.clear();
  } else if (auth.refresh_variable.empty()) {
    auth.refresh_variable = std::string(kDefaultRefreshVariable);
  }
  return auth;
}

std::vector<RequestID> RequestIDs(const Auth& auth) {
  std::vector<RequestID> ids = {auth.sign_in};
  if (!auth.refresh.empty()) ids.push_back(auth.refresh);
  return ids;
}

bool CanRefresh(const Auth& auth, const Token& token) {
  return !auth.refresh.empty() && token.Present() &&
         (auth.refresh_path.empty() || !token.refresh.empty());
}

std::vector<apiclient::Capture> Captures(const Auth& auth) {
  std::vector<apiclient::Capture> rules = {SecretBodyRule(auth.token_path, auth.token_variable)};
  if (!auth.refresh_path.empty()) {
    rules.push_back(SecretBodyRule(auth.refresh_path, auth.refresh_variable));
  }
  return rules;
}

std::string Fingerprint(const Auth& auth) {
  constexpr char kSeparator = '\x1f';
  std::string out;
  out += auth.sign_in.String();
  for (const std::string* field :
       {&auth.refresh.String(), &auth.token_path, &auth.token_variable, &auth.refresh_path,
        &auth.refresh_variable, &auth.expires_path}) {
    out += kSeparator;
    out += *field;
  }
  return out;
}

}  // namespace dravo::chain
