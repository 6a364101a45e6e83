#include "chainrun/memory_tokens.h"

namespace dravo::chainrun {

l10n::Result<chain::FoundToken> MemoryTokens::GetToken(const base::Context&,
                                                       const chain::TokenKey& key) {
  std::lock_guard lock(mu_);
  auto it = tokens_.find({key.chain, key.environment});
  if (it == tokens_.end()) return chain::FoundToken{};
  return chain::FoundToken{it->second, true};
}

l10n::Result<void> MemoryTokens::SaveToken(const base::Context&, const chain::TokenKey& key,
                                           const chain::Token& token) {
  std::lock_guard lock(mu_);
  if (token.Present()) {
    tokens_[{key.chain, key.environment}] = token;
  } else {
    tokens_.erase({key.chain, key.environment});
  }
  return {};
}

l10n::Result<void> MemoryTokens::ForgetTokens(const base::Context&, std::string_view chain) {
  std::lock_guard lock(mu_);
  std::erase_if(tokens_, [&](const auto& entry) { return entry.first.first == chain; });
  return {};
}

}  // namespace dravo::chainrun
