#pragma once

// Sign-in tokens that request chains keep between runs.

#include <string>

#include "base/context.h"
#include "base/time.h"
#include "l10n/error.h"

namespace dravo::chain {

struct TokenKey {
  std::string chain;
  std::string environment;  // empty when the chain runs without one
  friend bool operator==(const TokenKey&, const TokenKey&) = default;
};

struct Token {
  std::string value;        // the access token; empty counts as absent
  std::string refresh;      // the refresh token
  base::Time expires_at{};  // the zero time means no known expiry
  base::Time obtained_at{};
  std::string fingerprint;

  bool Present() const { return !value.empty(); }
  bool HasExpiry() const { return expires_at != base::Time{}; }
  // Whether the token may still be sent at `now`: before its expiry less a margin of 60 s, or
  // of half the lifetime when that is under 120 s. A token without a known expiry always is.
  bool Usable(base::Time now) const;
};

struct FoundToken {
  Token token;
  bool found = false;
};

// Where chains keep their tokens.
class TokenStore {
 public:
  virtual ~TokenStore() = default;
  virtual l10n::Result<FoundToken> GetToken(const base::Context& ctx, const TokenKey& key) = 0;
  virtual l10n::Result<void> SaveToken(const base::Context& ctx, const TokenKey& key,
                                       const Token& token) = 0;
  virtual l10n::Result<void> ForgetTokens(const base::Context& ctx, std::string_view chain) = 0;
};

}  // namespace dravo::chain
