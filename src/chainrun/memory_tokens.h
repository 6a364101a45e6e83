#pragma once

// Sign-in tokens kept in memory only, for a workspace without a machine-local store.

#include <map>
#include <mutex>
#include <utility>

#include "domain/chain/tokens.h"

namespace dravo::chainrun {

class MemoryTokens final : public chain::TokenStore {
 public:
  l10n::Result<chain::FoundToken> GetToken(const base::Context& ctx,
                                           const chain::TokenKey& key) override;
  // An empty token removes the key.
  l10n::Result<void> SaveToken(const base::Context& ctx, const chain::TokenKey& key,
                               const chain::Token& token) override;
  l10n::Result<void> ForgetTokens(const base::Context& ctx, std::string_view chain) override;

 private:
  std::mutex mu_;
  std::map<std::pair<std::string, std::string>, chain::Token> tokens_;
};

}  // namespace dravo::chainrun
