#include "platform/storage/machine/chain_tokens.h"

#include "platform/safefs/safefs.h"
#include "platform/storage/vault/problems.h"

namespace dravo::machine {

namespace {

struct TokenFile {
  std::vector<StoredToken> tokens;
  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("tokens", &TokenFile::tokens)};
  }
};

struct SecretBody {
  std::string value;
  std::string refresh;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("value", &SecretBody::value),
                      Member("refresh", &SecretBody::refresh, base::json::kOmitEmpty)};
  }
};

bool SameKey(const StoredToken& e, const chain::TokenKey& key) {
  return e.chain == key.chain && e.environment == key.environment;
}

Error WriteError(const Error& cause) {
  return Error::Wrap(cause, "platform.machine.error.write-chain-tokens");
}

std::int64_t Millis(base::Time t) { return t == base::Time{} ? 0 : base::UnixMillis(t); }

}  // namespace

fs::path ChainTokens::File() const { return workspace_.folder() / "chain-tokens.json"; }

std::string ChainTokens::Account(const StoredToken& entry) const {
  return workspace_.FolderName() + "/" + entry.chain + "/" + entry.environment;
}

Result<ChainTokens::List> ChainTokens::ReadList() const {
  auto bytes = safefs::ReadFile(File(), kChainTokensLimit);
  if (!bytes) {
    if (l10n::IsNotExist(bytes.error())) return List{};
    return std::unexpected(Error::Wrap(bytes.error(), "platform.machine.error.read-chain-tokens"));
  }
  TokenFile file;
  if (auto r = vault::DecodeJSON(File(), *bytes, file); !r) return std::unexpected(r.error());
  return std::move(file.tokens);
}

Result<void> ChainTokens::Hide(keychain::Secrets& secrets, StoredToken& entry) const {
  auto body = base::json::Marshal(SecretBody{entry.value, entry.refresh});
  if (!body) return std::unexpected(WriteError(Error::Plain(body.error().message)));
  if (auto r = secrets.SaveSecret(Account(entry), *body); !r) {
    return std::unexpected(WriteError(r.error()));
  }
  entry.value.clear();
  entry.refresh.clear();
  entry.keychain = true;
  return {};
}

Result<ChainTokens::List> ChainTokens::Load(keychain::Secrets* secrets) const {
  auto list = ReadList();
  if (!list) return list;
  if (!secrets) return list;
  bool moved = false;
  for (auto& entry : *list) {
    if (entry.keychain || (entry.value.empty() && entry.refresh.empty())) continue;
    // A token left in clear text by an older version goes into the credential store.
    if (Hide(*secrets, entry)) moved = true;
  }
  if (moved) {
    if (auto w = Write(*list); !w) return std::unexpected(w.error());
  }
  return list;
}

Result<void> ChainTokens::Write(const List& list) const {
  if (auto r = MakePrivateFolder(workspace_.folder()); !r) return r;
  auto text = base::json::MarshalIndent(TokenFile{list});
  if (!text) return std::unexpected(WriteError(Error::Plain(text.error().message)));
  *text += '\n';
  if (auto r = safefs::WritePrivateFile(File(), *text); !r) {
    return std::unexpected(WriteError(r.error()));
  }
  return {};
}

std::vector<Error> ChainTokens::ForgetSecrets(
    keychain::Secrets* secrets, const List& list,
    const std::function<bool(const StoredToken&)>& which) const {
  std::vector<Error> failures;
  if (!secrets) return failures;
  for (const auto& entry : list) {
    if (!entry.keychain || !which(entry)) continue;
    if (auto r = secrets->DeleteSecret(Account(entry)); !r)
      failures.push_back(WriteError(r.error()));
  }
  return failures;
}

Result<chain::FoundToken> ChainTokens::GetToken(const base::Context&, const chain::TokenKey& key) {
  std::lock_guard lock(workspace_.store_->mu_);
  keychain::Secrets* secrets = workspace_.store_->UsableSecrets();
  auto list = Load(secrets);
  if (!list) return std::unexpected(list.error());
  const StoredToken* entry = nullptr;
  for (const auto& e : *list) {
    if (SameKey(e, key)) {
      entry = &e;
      break;
    }
  }
  if (!entry) return chain::FoundToken{};
  chain::Token token;
  if (entry->keychain) {
    if (!secrets) return chain::FoundToken{};
    auto secret = secrets->Secret(Account(*entry));
    if (!secret) {
      return std::unexpected(
          Error::Wrap(secret.error(), "platform.machine.error.read-chain-tokens"));
    }
    if (!*secret) return chain::FoundToken{};
    SecretBody body;
    auto doc = base::json::Document::Parse(**secret);
    if (!doc || doc->Root().kind() != base::json::Node::Kind::kObject ||
        !base::json::Unmarshal(**secret, body)) {
      return chain::FoundToken{};
    }
    token.value = body.value;
    token.refresh = body.refresh;
  } else {
    token.value = entry->value;
    token.refresh = entry->refresh;
  }
  if (entry->expires_at != 0) token.expires_at = base::FromUnixMillis(entry->expires_at);
  token.obtained_at = base::FromUnixMillis(entry->obtained_at);
  token.fingerprint = entry->fingerprint;
  return chain::FoundToken{std::move(token), true};
}

Result<void> ChainTokens::Drop(const std::function<bool(const StoredToken&)>& which) {
  keychain::Secrets* secrets = workspace_.store_->UsableSecrets();
  auto loaded = Load(secrets);
  if (!loaded) {
    if (!Undecodable(loaded.error())) return std::unexpected(loaded.error());
    loaded = List{};
  }
  List others;
  bool had = false;
  for (const auto& e : *loaded) {
    if (which(e)) {
      had = true;
    } else {
      others.push_back(e);
    }
  }
  if (!had) return {};
  std::vector<Error> failures = ForgetSecrets(secrets, *loaded, which);
  if (auto w = Write(others); !w) failures.push_back(w.error());
  if (auto joined = l10n::JoinAll(std::move(failures))) return std::unexpected(*joined);
  return {};
}

Result<void> ChainTokens::SaveToken(const base::Context&, const chain::TokenKey& key,
                                    const chain::Token& token) {
  std::lock_guard lock(workspace_.store_->mu_);
  auto is_key = [&](const StoredToken& e) { return SameKey(e, key); };
  keychain::Secrets* secrets = workspace_.store_->UsableSecrets();
  if (!token.Present() || !secrets) return Drop(is_key);
  auto loaded = Load(secrets);
  if (!loaded) {
    if (!Undecodable(loaded.error())) return std::unexpected(loaded.error());
    loaded = List{};
  }
  List others;
  for (const auto& e : *loaded) {
    if (!is_key(e)) others.push_back(e);
  }
  StoredToken entry{key.chain,
                    key.environment,
                    token.value,
                    token.refresh,
                    false,
                    Millis(token.expires_at),
                    Millis(token.obtained_at),
                    token.fingerprint};
  if (auto hidden = Hide(*secrets, entry); !hidden) {
    std::vector<Error> failures{hidden.error()};
    for (auto& f : ForgetSecrets(secrets, *loaded, is_key)) failures.push_back(std::move(f));
    if (auto w = Write(others); !w) failures.push_back(w.error());
    return std::unexpected(*l10n::JoinAll(std::move(failures)));
  }
  others.push_back(std::move(entry));
  return Write(others);
}

Result<void> ChainTokens::ForgetTokens(const base::Context&, std::string_view chain) {
  std::lock_guard lock(workspace_.store_->mu_);
  return Drop([&](const StoredToken& e) { return e.chain == chain; });
}

}  // namespace dravo::machine
