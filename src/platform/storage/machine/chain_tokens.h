#pragma once

// Sign-in tokens of request chains: bookkeeping in chain-tokens.json of the workspace's machine
// folder, the token values themselves in the credential store (without a usable one, in the
// process's memory only).

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "domain/chain/tokens.h"
#include "platform/storage/machine/store.h"

namespace dravo::machine {

struct StoredToken {
  std::string chain;
  std::string environment;
  std::string value;  // only in entries read from older files, never written anew
  std::string refresh;
  bool keychain = false;        // value and refresh live in the credential store
  std::int64_t expires_at = 0;  // Unix milliseconds; 0: no known expiry
  std::int64_t obtained_at = 0;
  std::string fingerprint;

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("chain", &StoredToken::chain),
                      Member("environment", &StoredToken::environment),
                      Member("value", &StoredToken::value, kOmitEmpty),
                      Member("refresh", &StoredToken::refresh, kOmitEmpty),
                      Member("keychain", &StoredToken::keychain, kOmitEmpty),
                      Member("expiresAt", &StoredToken::expires_at, kOmitEmpty),
                      Member("obtainedAt", &StoredToken::obtained_at),
                      Member("fingerprint", &StoredToken::fingerprint)};
  }
};

inline constexpr std::int64_t kChainTokensLimit = 4 << 20;

class ChainTokens final : public chain::TokenStore {
 public:
  explicit ChainTokens(Workspace workspace) : workspace_(std::move(workspace)) {}

  Result<chain::FoundToken> GetToken(const base::Context& ctx, const chain::TokenKey& key) override;
  Result<void> SaveToken(const base::Context& ctx, const chain::TokenKey& key,
                         const chain::Token& token) override;
  Result<void> ForgetTokens(const base::Context& ctx, std::string_view chain) override;

 private:
  using List = std::vector<StoredToken>;
  fs::path File() const;
  std::string Account(const StoredToken& entry) const;
  Result<List> ReadList() const;
  Result<List> Load(keychain::Secrets* secrets) const;
  Result<void> Write(const List& list) const;
  Result<void> Hide(keychain::Secrets& secrets, StoredToken& entry) const;
  std::vector<Error> ForgetSecrets(keychain::Secrets* secrets, const List& list,
                                   const std::function<bool(const StoredToken&)>& which) const;
  Result<void> Drop(const std::function<bool(const StoredToken&)>& which);

  Workspace workspace_;
};

}  // namespace dravo::machine
