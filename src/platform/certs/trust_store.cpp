#include "platform/certs/trust_store.h"

#include <openssl/sha.h>

#include <chrono>

#include "base/strings.h"
#include "base/utf8.h"
#include "l10n/lang.h"
#include "platform/truststore/root_store.h"

namespace dravo::certs {

using l10n::Error;
using l10n::Result;

const Error kInstallationCanceled =
    Error::Sentinel("platform.certs.error.certificate-installation-canceled");
const Error kInstallManually =
    Error::Sentinel("platform.certs.error.certificate-needs-installed-manually");

namespace {

constexpr auto kCheckLimit = std::chrono::seconds(10);
// Adding may wait for a person to confirm.
constexpr auto kChangeLimit = std::chrono::seconds(180);

truststore::Limit LimitOf(std::stop_token stop, std::chrono::seconds limit) {
  return truststore::Limit{std::move(stop), std::chrono::steady_clock::now() + limit};
}

Result<void> Changed(const truststore::CommandResult& run, std::string_view action_key) {
  if (!run.error) return {};
  return std::unexpected(DescribeTrustError(*run.error, run.output, action_key));
}

}  // namespace

std::string Thumbprint(const Certificate& certificate) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(certificate.Der().data()), certificate.Der().size(),
       digest);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

Error DescribeTrustError(const Error& run_error, std::string_view output,
                         std::string_view action_key) {
  std::string_view text = base::TrimSpace(output);
  std::string lower = base::utf8::ToLower(text);
  // The system's code for an operation the user cancelled, in hexadecimal and decimal form.
  if (lower.find("0x800704c7") != std::string::npos || lower.find("1223") != std::string::npos) {
    return kInstallationCanceled;
  }
  if (lower.find("0x80070005") != std::string::npos) {
    return Error::Wrap(kInstallManually, "platform.certs.error.system-denied-access",
                       {{"action", l10n::T(action_key)}});
  }
  if (!text.empty()) {
    return Error::Wrap(Error::Plain(base::utf8::Sanitize(text)), std::string(action_key));
  }
  return Error::Wrap(run_error, std::string(action_key));
}

TrustStore::TrustStore(Authority authority, std::shared_ptr<const truststore::RootStore> store)
    : authority_(std::move(authority)), store_(std::move(store)) {}

Result<Trust> TrustStore::Check(std::stop_token stop) const {
  auto run =
      store_->Verify(LimitOf(std::move(stop), kCheckLimit), Thumbprint(authority_.certificate()));
  if (!run.exit_status) {
    return std::unexpected(Error::Wrap(run.error.value_or(Error::Plain("no exit status")),
                                       "platform.certs.error.check-certificate-trust"));
  }
  return Trust{*run.exit_status == 0, {}};
}

Result<void> TrustStore::Install(std::stop_token stop) const {
  return Changed(store_->Add(LimitOf(std::move(stop), kChangeLimit),
                             Thumbprint(authority_.certificate()), authority_.CertificatePath()),
                 "platform.certs.action.install");
}

Result<void> TrustStore::Uninstall(std::stop_token stop) const {
  return Changed(
      store_->Delete(LimitOf(std::move(stop), kChangeLimit), Thumbprint(authority_.certificate())),
      "platform.certs.action.remove");
}

std::string TrustStore::ManualCommand(const Trust&) const {
  return store_->ManualCommand(Thumbprint(authority_.certificate()), authority_.CertificatePath());
}

}  // namespace dravo::certs
