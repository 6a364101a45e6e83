#pragma once

// Secrets kept in the system credential store. A secret is stored Base64-encoded in parts of at
// most 2000 characters: the head entry (the account itself) holds the part count, ":" and part 0;
// parts 1..N-1 are the entries "<account>#<n>".

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "l10n/error.h"

namespace dravo::keychain {

using l10n::Error;
using l10n::Result;

// A provider's answer for an absent entry.
extern const Error kNotFound;

// The credential store's operations on one text by service and account.
class Provider {
 public:
  virtual ~Provider() = default;
  // The stored text, or kNotFound.
  virtual Result<std::string> Get(std::string_view service, std::string_view account) = 0;
  virtual Result<void> Set(std::string_view service, std::string_view account,
                           std::string_view text) = 0;
  virtual Result<void> Delete(std::string_view service, std::string_view account) = 0;
};

// The Secret Service of the desktop session (libsecret).
std::unique_ptr<Provider> System();

// What the machine-local store needs of a credential store.
class Secrets {
 public:
  virtual ~Secrets() = default;
  virtual bool Available() = 0;
  // The secret, or nullopt when it is absent or unreadable as a whole.
  virtual Result<std::optional<std::string>> Secret(std::string_view account) = 0;
  virtual Result<void> SaveSecret(std::string_view account, std::string_view text) = 0;
  virtual Result<void> DeleteSecret(std::string_view account) = 0;
};

// Secrets kept in this process's memory alone, for as long as it runs: what stands in for a
// credential store the session lacks. Never written anywhere; safe from several threads.
std::shared_ptr<Secrets> InMemory();

inline constexpr std::string_view kChainTokensService = "Varnholt Dravo chain tokens";
inline constexpr std::size_t kPartSize = 2000;

class Keychain final : public Secrets {
 public:
  Keychain(std::string service, std::unique_ptr<Provider> provider);

  // Probed once, on the first call.
  bool Available() override;
  Result<std::optional<std::string>> Secret(std::string_view account) override;
  Result<void> SaveSecret(std::string_view account, std::string_view text) override;
  Result<void> DeleteSecret(std::string_view account) override;

 private:
  Result<std::optional<std::string>> GetEntry(std::string_view account);
  Result<void> DeleteEntry(std::string_view account);
  Result<std::size_t> Count(std::string_view account);

  std::string service_;
  std::unique_ptr<Provider> provider_;
  std::once_flag probe_once_;
  bool available_ = false;
};

using base::Base64Decode;
using base::Base64Encode;

}  // namespace dravo::keychain
