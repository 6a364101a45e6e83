#include "platform/certs/authority.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/json.h"
#include "l10n/lang.h"
#include "platform/certs/crypto.h"
#include "platform/filelock/filelock.h"
#include "platform/safefs/safefs.h"

namespace dravo::certs {

namespace fs = std::filesystem;
using l10n::Error;
using l10n::Result;

const Error kNotCreated = Error::Sentinel("platform.certs.error.root-certificate-not-been-created");
const Error kKeyMismatch = Error::Sentinel("platform.certs.error.root-certificate-key-does-not");

namespace {

constexpr auto kLockWait = std::chrono::seconds(10);
constexpr auto kLockRetry = std::chrono::milliseconds(20);
constexpr auto kRootLifetime = std::chrono::hours(24 * 1825);
constexpr auto kBackdate = std::chrono::hours(1);

base::Time Now(const Clock& clock) { return clock ? clock() : base::Now(); }

bool Expired(const Authority& authority, base::Time now) {
  return now > authority.certificate().NotAfter();
}

// The atomic writer reports "couldn't write <file>" itself; keep only what went wrong below it.
Error WriteCause(const Error& error) {
  if (error.Key() == "platform.safefs.error.write" && error.Cause() != nullptr) {
    return *error.Cause();
  }
  return error;
}

Error WriteError(const Error& cause, std::string_view file) {
  return Error::Wrap(WriteCause(cause), "platform.certs.error.write", {{"file", file}});
}

// Creates the folder and any missing parents with mode 0700.
Result<void> MakeFolder(const fs::path& folder) {
  fs::path current;
  for (const auto& part : folder) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(Error::Os("mkdir", current.string(), errno));
    }
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    return std::unexpected(Error::Os("mkdir", folder.string(), errno));
  }
  if (!S_ISDIR(st.st_mode)) return std::unexpected(Error::Os("mkdir", folder.string(), ENOTDIR));
  return {};
}

Result<void> MakeCertificatesFolder(const fs::path& folder) {
  if (auto made = MakeFolder(folder); !made) {
    return std::unexpected(
        Error::Wrap(made.error(), "platform.certs.error.create-certificates-folder"));
  }
  return {};
}

Result<Certificate> ParseCertificatePem(std::string_view text) {
  auto block = crypto::FirstPemBlock(text);
  if (!block || block->type != "CERTIFICATE") {
    return std::unexpected(Error::New("platform.certs.error.file-no-pem-certificate"));
  }
  auto certificate = Certificate::FromDer(block->bytes);
  if (!certificate) {
    return std::unexpected(
        Error::Wrap(certificate.error(), "platform.certs.error.parse-certificate"));
  }
  return certificate;
}

Result<std::shared_ptr<EVP_PKEY>> ParseKeyPem(std::string_view text) {
  auto block = crypto::FirstPemBlock(text);
  if (!block) return std::unexpected(Error::New("platform.certs.error.file-no-pem-key"));
  auto key = crypto::DecodeEcPrivateKey(block->bytes);
  if (!key) return std::unexpected(Error::Wrap(key.error(), "platform.certs.error.parse-key"));
  return key;
}

bool KeyMatches(const Certificate& certificate, EVP_PKEY* key) {
  EVP_PKEY* public_key = X509_get0_pubkey(certificate.x509());
  bool same =
      public_key != nullptr && EVP_PKEY_is_a(public_key, "EC") && EVP_PKEY_eq(public_key, key) == 1;
  ERR_clear_error();
  return same;
}

Result<std::string> ReadPart(const fs::path& path, std::string_view key) {
  auto bytes = safefs::ReadFile(path, safefs::kWorkspaceFileLimit);
  if (bytes) return bytes;
  if (l10n::IsNotExist(bytes.error())) return std::unexpected(kNotCreated);
  return std::unexpected(Error::Wrap(bytes.error(), std::string(key)));
}

// The folder lock, held from construction until the object goes.
class FolderLock {
 public:
  static Result<FolderLock> Take(const fs::path& folder) {
    if (auto made = MakeCertificatesFolder(folder); !made) return std::unexpected(made.error());
    fs::path path = folder / kLockFile;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      return std::unexpected(Error::Wrap(Error::Os("open", path.string(), errno),
                                         "platform.certs.error.open-lock-file-certificates-folder",
                                         {{"path", path.string()}}));
    }
    safefs::File file(fd, path);
    auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (true) {
      auto locked = filelock::TryLock(file);
      if (locked) break;
      if (!locked.error().Is(filelock::kBusy)) {
        return std::unexpected(
            Error::Wrap(locked.error(), "platform.certs.error.lock-certificates-folder"));
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        return std::unexpected(Error::New(
            "platform.certs.error.certificates-folder-been-locked-another", {{"duration", "10s"}}));
      }
      std::this_thread::sleep_for(kLockRetry);
    }
    return FolderLock(std::move(file));
  }

  FolderLock(FolderLock&&) = default;
  FolderLock& operator=(FolderLock&&) = default;
  ~FolderLock() {
    if (file_.is_open()) filelock::Unlock(file_);
  }

 private:
  explicit FolderLock(safefs::File file) : file_(std::move(file)) {}
  safefs::File file_;
};

// Resolves an interrupted creation under the lock; what remains is judged by the next Load.
void PromotePendingKey(const fs::path& folder) {
  fs::path pending = folder / kPendingKeyFile;
  fs::path key = folder / kKeyFile;
  if (auto info = safefs::Lstat(pending); !info) return;
  auto loaded = Load(folder);
  if (!loaded && loaded.error().Is(kKeyMismatch)) {
    auto previous = safefs::ReadFile(key, safefs::kWorkspaceFileLimit);
    if (!previous) return;
    if (::rename(pending.c_str(), key.c_str()) != 0) return;
    if (Load(folder)) return;
    (void)safefs::WritePrivateFile(key, *previous, 0600);
    return;
  }
  ::unlink(pending.c_str());
}

}  // namespace

// Makes a new root pair and writes it so that a crash at any point leaves a state that
// PromotePendingKey resolves.
class Creation {
 public:
  static Result<Authority> Run(const fs::path& folder, base::Time now) {
    auto key = crypto::NewP256Key();
    if (!key) {
      return std::unexpected(
          Error::Wrap(key.error(), "platform.certs.error.create-root-certificate-key"));
    }
    auto serial = crypto::RandomSerial();
    if (!serial) {
      return std::unexpected(
          Error::Wrap(serial.error(), "platform.certs.error.create-serial-number"));
    }
    auto der = SignRoot(key->get(), serial->get(), now);
    if (!der) {
      return std::unexpected(
          Error::Wrap(der.error(), "platform.certs.error.sign-root-certificate"));
    }
    auto certificate = Certificate::FromDer(*der);
    if (!certificate) {
      return std::unexpected(
          Error::Wrap(certificate.error(), "platform.certs.error.parse-created-certificate"));
    }
    std::string certificate_pem = crypto::EncodePem("CERTIFICATE", *der);
    auto key_der = crypto::EncodeEcPrivateKey(key->get());
    if (!key_der) {
      return std::unexpected(Error::Wrap(key_der.error(), "platform.certs.error.serialize-key"));
    }
    std::string key_pem = crypto::EncodePem("EC PRIVATE KEY", *key_der);

    if (auto made = MakeCertificatesFolder(folder); !made) return std::unexpected(made.error());
    fs::path pending = folder / kPendingKeyFile;
    if (auto written = safefs::WritePrivateFile(pending, key_pem, 0600); !written) {
      return std::unexpected(WriteError(written.error(), kPendingKeyFile));
    }
    if (auto written = safefs::WriteFile(folder / kCertificateFile, certificate_pem, 0644);
        !written) {
      return std::unexpected(WriteError(written.error(), kCertificateFile));
    }
    fs::path key_path = folder / kKeyFile;
    if (::rename(pending.c_str(), key_path.c_str()) != 0) {
      return std::unexpected(WriteError(
          Error::Os("rename", pending.string() + " " + key_path.string(), errno), kKeyFile));
    }

    Authority authority;
    authority.certificate_ = std::move(*certificate);
    authority.private_key_ = std::move(*key);
    authority.certificate_pem_ = std::move(certificate_pem);
    authority.directory_ = folder;
    return authority;
  }

 private:
  static Result<std::string> SignRoot(EVP_PKEY* key, ASN1_INTEGER* serial, base::Time now) {
    crypto::Owned<X509> x509(X509_new());
    crypto::Owned<X509_NAME> name(X509_NAME_new());
    if (!x509 || !name) return std::unexpected(crypto::LastError("out of memory"));
    const auto* organisation = reinterpret_cast<const unsigned char*>("Varnholt");
    const auto* common_name = reinterpret_cast<const unsigned char*>("Varnholt Dravo Root CA");
    std::int64_t seconds = crypto::UnixSeconds(now);
    bool ok = X509_set_version(x509.get(), X509_VERSION_3) == 1 &&
              X509_set_serialNumber(x509.get(), serial) == 1 &&
              X509_NAME_add_entry_by_NID(name.get(), NID_organizationName, MBSTRING_UTF8,
                                         organisation, -1, -1, 0) == 1 &&
              X509_NAME_add_entry_by_NID(name.get(), NID_commonName, MBSTRING_UTF8, common_name, -1,
                                         -1, 0) == 1 &&
              X509_set_subject_name(x509.get(), name.get()) == 1 &&
              X509_set_issuer_name(x509.get(), name.get()) == 1 &&
              ASN1_TIME_set(X509_getm_notBefore(x509.get()),
                            static_cast<time_t>(seconds - kBackdate.count() * 3600)) != nullptr &&
              ASN1_TIME_set(
                  X509_getm_notAfter(x509.get()),
                  static_cast<time_t>(
                      seconds +
                      std::chrono::duration_cast<std::chrono::seconds>(kRootLifetime).count())) !=
                  nullptr &&
              X509_set_pubkey(x509.get(), key) == 1;
    if (!ok) return std::unexpected(crypto::LastError("couldn't fill the certificate"));

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x509.get(), x509.get(), nullptr, nullptr, 0);
    const std::pair<int, const char*> extensions[] = {
        {NID_key_usage, "critical,digitalSignature,keyCertSign,cRLSign"},
        {NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
        {NID_subject_key_identifier, "hash"},
    };
    for (const auto& [nid, value] : extensions) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      if (extension == nullptr) return std::unexpected(crypto::LastError("bad extension"));
      int added = X509_add_ext(x509.get(), extension, -1);
      X509_EXTENSION_free(extension);
      if (added != 1) return std::unexpected(crypto::LastError("couldn't add an extension"));
    }
    return crypto::SignAndEncode(x509.get(), key);
  }
};

Info Authority::GetInfo() const {
  return Info{certificate_.CommonName(), Fingerprint(certificate_), certificate_.SerialNumber(),
              certificate_.NotBefore(),  certificate_.NotAfter(),   CertificatePath().string()};
}

fs::path Authority::CertificatePath() const { return directory_ / kCertificateFile; }

Result<void> Authority::Remove() const {
  std::vector<Error> failures;
  for (std::string_view name : {kCertificateFile, kKeyFile}) {
    fs::path path = directory_ / name;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      failures.push_back(Error::Wrap(Error::Os("remove", path.string(), errno),
                                     "platform.certs.error.delete", {{"file", name}}));
    }
  }
  if (auto joined = l10n::JoinAll(std::move(failures))) return std::unexpected(*joined);
  return {};
}

Result<Authority> Load(const fs::path& folder) {
  auto certificate_pem =
      ReadPart(folder / kCertificateFile, "platform.certs.error.read-root-certificate");
  if (!certificate_pem) return std::unexpected(certificate_pem.error());
  auto key_pem = ReadPart(folder / kKeyFile, "platform.certs.error.read-root-certificate-key");
  if (!key_pem) return std::unexpected(key_pem.error());
  auto certificate = ParseCertificatePem(*certificate_pem);
  if (!certificate) return std::unexpected(certificate.error());
  auto key = ParseKeyPem(*key_pem);
  if (!key) return std::unexpected(key.error());
  if (!KeyMatches(*certificate, key->get())) return std::unexpected(kKeyMismatch);

  Authority authority;
  authority.certificate_ = std::move(*certificate);
  authority.private_key_ = std::move(*key);
  authority.certificate_pem_ = std::move(*certificate_pem);
  authority.directory_ = folder;
  return authority;
}

Result<Authority> LoadOrCreate(const fs::path& folder, const Clock& clock) {
  auto loaded = Load(folder);
  if (loaded && !Expired(*loaded, Now(clock))) return loaded;
  if (!loaded && !loaded.error().Is(kNotCreated) && !loaded.error().Is(kKeyMismatch)) {
    return loaded;
  }

  auto lock = FolderLock::Take(folder);
  if (!lock) return std::unexpected(lock.error());
  PromotePendingKey(folder);
  loaded = Load(folder);
  base::Time now = Now(clock);
  if (loaded && !Expired(*loaded, now)) return loaded;
  if (!loaded && loaded.error().Is(kKeyMismatch)) {
    // A new root would lose the trust the user gave the old one, so the pair stays as it is.
    return std::unexpected(Error::Annotated(
        loaded.error(),
        l10n::T(
            "platform.certs.error.files-belong-different-authorities-pair",
            {{"certificate", kCertificateFile}, {"key", kKeyFile}, {"folder", folder.string()}})));
  }
  if (!loaded && !loaded.error().Is(kNotCreated)) return loaded;
  return Creation::Run(folder, now);
}

}  // namespace dravo::certs
