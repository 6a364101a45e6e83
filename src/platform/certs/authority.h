#pragma once

// The local root certificate authority: one P-256 key and one self-signed root certificate kept
// as two PEM files in a certificates folder. Several copies of the program may start at once, so
// creating and repairing the pair runs under a lock of the folder and never leaves a key and a
// certificate that do not belong together.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/json.h"
#include "base/time.h"
#include "l10n/error.h"
#include "platform/certs/certificate.h"

namespace dravo::certs {

extern const l10n::Error kNotCreated;   // either file is missing
extern const l10n::Error kKeyMismatch;  // the key is not the certificate's

inline constexpr std::string_view kCertificateFile = "varnholt-ca.pem";
inline constexpr std::string_view kKeyFile = "varnholt-ca-key.pem";
// A new key waits here until the certificate that goes with it is in place.
inline constexpr std::string_view kPendingKeyFile = "varnholt-ca-key.pem.next";
inline constexpr std::string_view kLockFile = ".ca.lock";

// Where the time comes from; tests move it.
using Clock = std::function<base::Time()>;

// Facts about the root for the interface.
struct Info {
  std::string common_name;
  std::string fingerprint;
  std::string serial_number;  // decimal
  base::Time not_before;
  base::Time not_after;
  std::string file_path;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{
        Member("commonName", &Info::common_name),     Member("fingerprint", &Info::fingerprint),
        Member("serialNumber", &Info::serial_number), Member("notBefore", &Info::not_before),
        Member("notAfter", &Info::not_after),         Member("filePath", &Info::file_path)};
  }
};

// A loaded root; immutable, copies share the key and the certificate.
class Authority {
 public:
  const Certificate& certificate() const { return certificate_; }
  EVP_PKEY* private_key() const { return private_key_.get(); }
  // The certificate file's bytes as read, or as written at creation.
  const std::string& certificate_pem() const { return certificate_pem_; }
  const std::filesystem::path& directory() const { return directory_; }

  Info GetInfo() const;
  std::filesystem::path CertificatePath() const;
  // Deletes the certificate and then the key file; missing files are no failure.
  l10n::Result<void> Remove() const;

 private:
  friend l10n::Result<Authority> Load(const std::filesystem::path& folder);
  friend class Creation;

  Certificate certificate_;
  std::shared_ptr<EVP_PKEY> private_key_;
  std::string certificate_pem_;
  std::filesystem::path directory_;
};

// Reads both files and checks that they belong together.
l10n::Result<Authority> Load(const std::filesystem::path& folder);

// The normal entry: loads the pair, or under the folder lock repairs an interrupted creation and
// creates a new pair when there is none or it has expired. A mismatched pair is never replaced.
l10n::Result<Authority> LoadOrCreate(const std::filesystem::path& folder, const Clock& clock = {});

}  // namespace dravo::certs
