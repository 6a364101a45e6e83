#pragma once

// Trust of the local root in the current user's certificate store, so that the computer's own
// browsers and programs accept the leaves the proxy issues.

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/error.h"
#include "platform/certs/authority.h"

namespace dravo::truststore {
class RootStore;
}

namespace dravo::certs {

extern const l10n::Error kInstallationCanceled;  // the user declined the system's prompt
extern const l10n::Error kInstallManually;       // the system denied access

// A name of a trust store.
using Store = std::string;

struct Trust {
  bool trusted = false;
  // Stores that lack the root; always empty here, the user store being the only one.
  std::vector<Store> missing;
};

// SHA-1 of the DER as 40 upper-case hexadecimal digits.
std::string Thumbprint(const Certificate& certificate);

class TrustStore {
 public:
  TrustStore(Authority authority, std::shared_ptr<const truststore::RootStore> store);

  // Not trusted when the store lacks the root; an error only when the tool cannot tell.
  l10n::Result<Trust> Check(std::stop_token stop = {}) const;
  l10n::Result<void> Install(std::stop_token stop = {}) const;
  l10n::Result<void> Uninstall(std::stop_token stop = {}) const;
  // The command that installs the root by hand, the same whatever the trust state.
  std::string ManualCommand(const Trust& trust) const;
  // How the root is trusted.
  std::string_view Method() const { return "userStore"; }

 private:
  Authority authority_;
  std::shared_ptr<const truststore::RootStore> store_;
};

// The error of a failed install or remove, from the tool's error and output; `action_key` is
// "platform.certs.action.install" or "platform.certs.action.remove".
l10n::Error DescribeTrustError(const l10n::Error& run_error, std::string_view output,
                               std::string_view action_key);

}  // namespace dravo::certs
