#include "platform/certs/authority.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "base/json.h"
#include "l10n/lang.h"
#include "platform/certs/test_support.h"
#include "platform/filelock/filelock.h"
#include "platform/safefs/safefs.h"

namespace dravo::certs {
namespace {

namespace fs = std::filesystem;
using dravo::testing::WriteFile;
using test::At;
using test::ModeOf;
using test::ReadFile;
using test::RunTool;
using test::TempDir;

class AuthorityTest : public ::testing::Test {
 protected:
  void SetUp() override { l10n::Set("en"); }

  // A complete pair in a folder of its own.
  Authority MakePair(const std::string& name) {
    auto made = LoadOrCreate(temp_.path() / name);
    EXPECT_TRUE(made) << made.error().Message();
    return *made;
  }

  TempDir temp_;
};

// Holds the folder lock through a second open file, as another process would.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& folder) {
    fs::create_directories(folder);
    fs::path path = folder / kLockFile;
    file_ = safefs::File(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600), path);
    EXPECT_TRUE(filelock::TryLock(file_));
  }
  void Release() { file_ = safefs::File(); }

 private:
  safefs::File file_;
};

TEST_F(AuthorityTest, EmptyFolderGetsAPairWithPrivateModes) {
  fs::path folder = temp_.path() / "user" / "Certificates";
  auto authority = LoadOrCreate(folder);
  ASSERT_TRUE(authority) << authority.error().Message();

  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(folder / kCertificateFile), 0644u);
  EXPECT_EQ(ModeOf(folder / kKeyFile), 0600u);
  EXPECT_EQ(ModeOf(folder / kLockFile), 0600u);
  EXPECT_FALSE(fs::exists(folder / kPendingKeyFile));
  EXPECT_EQ(authority->certificate_pem(), ReadFile(folder / kCertificateFile));
  EXPECT_EQ(authority->CertificatePath(), folder / "varnholt-ca.pem");

  std::string key = ReadFile(folder / kKeyFile);
  EXPECT_TRUE(key.starts_with("-----BEGIN EC PRIVATE KEY-----\n")) << key;
  auto shown = RunTool({"openssl", "ec", "-in", (folder / kKeyFile).string(), "-noout", "-text"});
  EXPECT_EQ(shown.status, 0) << shown.output;
  EXPECT_NE(shown.output.find("ASN1 OID: prime256v1"), std::string::npos) << shown.output;

  auto again = Load(folder);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(Fingerprint(again->certificate()), Fingerprint(authority->certificate()));
}

TEST_F(AuthorityTest, RootProfileAsOpensslReadsIt) {
  fs::path folder = temp_.path() / "fixed";
  auto authority = LoadOrCreate(folder, [] { return At("2024-03-05T10:00:00Z"); });
  ASSERT_TRUE(authority) << authority.error().Message();
  auto text =
      RunTool({"openssl", "x509", "-in", (folder / kCertificateFile).string(), "-noout", "-text"});
  ASSERT_EQ(text.status, 0) << text.output;
  for (std::string_view expected : {
           "Version: 3 (0x2)",
           "Signature Algorithm: ecdsa-with-SHA256",
           "Issuer: O = Varnholt, CN = Varnholt Dravo Root CA",
           "Subject: O = Varnholt, CN = Varnholt Dravo Root CA",
           "Not Before: Mar  5 09:00:00 2024 GMT",
           "Not After : Mar  4 10:00:00 2029 GMT",  // 1825 days later
           "Public Key Algorithm: id-ecPublicKey",
           "NIST CURVE: P-256",
           "X509v3 Key Usage: critical\n                Digital Signature, Certificate Sign, CRL "
           "Sign",
           "X509v3 Basic Constraints: critical\n                CA:TRUE, pathlen:0",
           "X509v3 Subject Key Identifier",
       }) {
    EXPECT_NE(text.output.find(expected), std::string::npos) << expected << "\n" << text.output;
  }
  EXPECT_EQ(text.output.find("Extended Key Usage"), std::string::npos);
  EXPECT_EQ(text.output.find("Alternative Name"), std::string::npos);

  // Serial numbers stay below 2^128.
  std::string serial = authority->certificate().SerialNumber();
  std::string limit = "340282366920938463463374607431768211456";
  EXPECT_TRUE(serial.size() < limit.size() || (serial.size() == limit.size() && serial < limit))
      << serial;

  std::string fingerprint = Fingerprint(authority->certificate());
  EXPECT_EQ(fingerprint.size(), 95u);
  auto openssl = RunTool({"openssl", "x509", "-in", (folder / kCertificateFile).string(), "-noout",
                          "-fingerprint", "-sha256"});
  EXPECT_EQ(openssl.output.substr(openssl.output.find('=') + 1), fingerprint + "\n");

  Info info = authority->GetInfo();
  EXPECT_EQ(info.common_name, "Varnholt Dravo Root CA");
  EXPECT_EQ(base::FormatTime(info.not_before), "2024-03-05T09:00:00Z");
  auto json = base::json::Marshal(info);
  ASSERT_TRUE(json);
  EXPECT_EQ(*json, "{\"commonName\":\"Varnholt Dravo Root CA\",\"fingerprint\":\"" + fingerprint +
                       "\",\"serialNumber\":\"" + serial +
                       "\",\"notBefore\":\"2024-03-05T09:00:00Z\",\"notAfter\":"
                       "\"2029-03-04T10:00:00Z\",\"filePath\":\"" +
                       (folder / kCertificateFile).string() + "\"}");
}

TEST_F(AuthorityTest, HalfAPairCountsAsNotCreated) {
  for (std::string_view missing : {kKeyFile, kCertificateFile}) {
    fs::path folder = temp_.path() / std::string(missing).append(".gone");
    Authority first = MakePair(folder.filename().string());
    fs::remove(folder / missing);
    auto loaded = Load(folder);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), kNotCreated);
    auto second = LoadOrCreate(folder);
    ASSERT_TRUE(second) << second.error().Message();
    EXPECT_NE(Fingerprint(second->certificate()), Fingerprint(first.certificate()));
    EXPECT_TRUE(Load(folder));
  }
}

TEST_F(AuthorityTest, StalePendingKeyWaitsForTheNextRepair) {
  fs::path folder = temp_.path() / "stale";
  Authority original = MakePair("stale");
  WriteFile(folder / kPendingKeyFile, ReadFile(MakePair("other").directory() / kKeyFile));
  {
    HeldLock lock(folder);  // a complete pair loads without the lock
    auto loaded = LoadOrCreate(folder);
    ASSERT_TRUE(loaded) << loaded.error().Message();
    EXPECT_EQ(Fingerprint(loaded->certificate()), Fingerprint(original.certificate()));
    EXPECT_TRUE(fs::exists(folder / kPendingKeyFile));
  }
  fs::remove(folder / kKeyFile);
  auto repaired = LoadOrCreate(folder);
  ASSERT_TRUE(repaired) << repaired.error().Message();
  EXPECT_FALSE(fs::exists(folder / kPendingKeyFile));
}

TEST_F(AuthorityTest, InterruptedCreationCompletesWithTheNewPair) {
  Authority old_pair = MakePair("old");
  Authority new_pair = MakePair("new");
  fs::path folder = temp_.path() / "interrupted";
  fs::create_directories(folder);
  // The crash came after the new certificate was written and before the key was moved.
  fs::copy_file(new_pair.CertificatePath(), folder / kCertificateFile);
  fs::copy_file(old_pair.directory() / kKeyFile, folder / kKeyFile);
  fs::copy_file(new_pair.directory() / kKeyFile, folder / kPendingKeyFile);

  auto loaded = LoadOrCreate(folder);
  ASSERT_TRUE(loaded) << loaded.error().Message();
  EXPECT_EQ(Fingerprint(loaded->certificate()), Fingerprint(new_pair.certificate()));
  EXPECT_EQ(ReadFile(folder / kKeyFile), ReadFile(new_pair.directory() / kKeyFile));
  EXPECT_FALSE(fs::exists(folder / kPendingKeyFile));
}

TEST_F(AuthorityTest, MismatchedPairIsNeverReplaced) {
  Authority a = MakePair("a");
  Authority b = MakePair("b");
  Authority c = MakePair("c");
  for (bool with_pending : {false, true}) {
    fs::path folder = temp_.path() / (with_pending ? "mixed-pending" : "mixed");
    fs::create_directories(folder);
    fs::copy_file(b.CertificatePath(), folder / kCertificateFile);
    fs::copy_file(a.directory() / kKeyFile, folder / kKeyFile);
    // A pending key that fits neither is dropped and the previous key kept.
    if (with_pending) fs::copy_file(c.directory() / kKeyFile, folder / kPendingKeyFile);

    auto plain = Load(folder);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), kKeyMismatch);

    auto loaded = LoadOrCreate(folder);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().Is(kKeyMismatch));
    EXPECT_EQ(loaded.error().Message(),
              "the root certificate key doesn’t match the certificate: files varnholt-ca.pem and "
              "varnholt-ca-key.pem in " +
                  folder.string() +
                  " belong to different authorities; the pair can’t be replaced automatically "
                  "without losing trust in the certificate. Restore the pair or delete both "
                  "files: the authority will be created again");
    EXPECT_EQ(ReadFile(folder / kCertificateFile), ReadFile(b.CertificatePath()));
    EXPECT_EQ(ReadFile(folder / kKeyFile), ReadFile(a.directory() / kKeyFile));
    EXPECT_FALSE(fs::exists(folder / kPendingKeyFile));
  }
}

TEST_F(AuthorityTest, ExpiredRootIsReplaced) {
  fs::path folder = temp_.path() / "expired";
  auto old_root = LoadOrCreate(folder, [] { return base::Now() - std::chrono::hours(24 * 1826); });
  ASSERT_TRUE(old_root) << old_root.error().Message();
  ASSERT_LT(old_root->certificate().NotAfter(), base::Now());
  auto renewed = LoadOrCreate(folder);
  ASSERT_TRUE(renewed) << renewed.error().Message();
  EXPECT_NE(Fingerprint(renewed->certificate()), Fingerprint(old_root->certificate()));
  EXPECT_GT(renewed->certificate().NotAfter(), base::Now());
}

TEST_F(AuthorityTest, UnreadableFilesAreReportedAndNothingIsLocked) {
  Authority good = MakePair("good");
  std::string key_pem = ReadFile(good.directory() / kKeyFile);
  std::string key_body = key_pem.substr(key_pem.find('\n') + 1);
  key_body = key_body.substr(0, key_body.find("-----END"));
  std::string pkcs8 = RunTool({"openssl", "pkcs8", "-topk8", "-nocrypt", "-in",
                               (good.directory() / kKeyFile).string()})
                          .output;
  struct Case {
    std::string name;
    std::string certificate;
    std::string key;
    std::string message;
  } cases[] = {
      {"no-pem-cert", "garbage", key_pem, "the file has no PEM certificate"},
      {"key-as-cert", key_pem, key_pem, "the file has no PEM certificate"},
      {"no-pem-key", good.certificate_pem(), "garbage", "the file has no PEM key"},
      {"pkcs8-key", good.certificate_pem(), pkcs8, "couldn’t parse the key: "},
      {"bad-der", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", key_pem,
       "couldn’t parse the certificate: "},
  };
  for (const auto& c : cases) {
    fs::path folder = temp_.path() / c.name;
    fs::create_directories(folder);
    WriteFile(folder / kCertificateFile, c.certificate);
    WriteFile(folder / kKeyFile, c.key);
    auto loaded = LoadOrCreate(folder);
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_TRUE(loaded.error().Message().starts_with(c.message))
        << c.name << ": " << loaded.error().Message();
    EXPECT_FALSE(fs::exists(folder / kLockFile)) << c.name;
  }

  // The key block is parsed as SEC 1 whatever its label says.
  fs::path relabelled = temp_.path() / "relabelled";
  fs::create_directories(relabelled);
  WriteFile(relabelled / kCertificateFile, good.certificate_pem());
  WriteFile(relabelled / kKeyFile,
            "-----BEGIN PRIVATE KEY-----\n" + key_body + "-----END PRIVATE KEY-----\n");
  EXPECT_TRUE(Load(relabelled));
}

TEST_F(AuthorityTest, RemoveLeavesThePendingKeyAndTheLock) {
  Authority authority = MakePair("removed");
  fs::path folder = authority.directory();
  WriteFile(folder / kPendingKeyFile, "pending");
  ASSERT_TRUE(authority.Remove());
  EXPECT_FALSE(fs::exists(folder / kCertificateFile));
  EXPECT_FALSE(fs::exists(folder / kKeyFile));
  EXPECT_TRUE(fs::exists(folder / kPendingKeyFile));
  EXPECT_TRUE(fs::exists(folder / kLockFile));
  EXPECT_TRUE(authority.Remove());  // nothing left to delete is no failure
  EXPECT_EQ(Load(folder).error(), kNotCreated);
}

TEST_F(AuthorityTest, LockHeldTooLongFails) {
  fs::path folder = temp_.path() / "busy";
  HeldLock lock(folder);
  auto started = std::chrono::steady_clock::now();
  auto loaded = LoadOrCreate(folder);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().Key(), "platform.certs.error.certificates-folder-been-locked-another");
  EXPECT_EQ(loaded.error().Message(),
            "the certificates folder has been locked by another process for more than 10s: close "
            "other copies of Dravo and try again");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_FALSE(fs::exists(folder / kCertificateFile));
}

TEST_F(AuthorityTest, LockReleasedInTimeLetsCreationGoOn) {
  fs::path folder = temp_.path() / "released";
  HeldLock lock(folder);
  std::jthread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lock.Release();
  });
  auto loaded = LoadOrCreate(folder);
  ASSERT_TRUE(loaded) << loaded.error().Message();
}

TEST_F(AuthorityTest, ProcessesCreatingAtOnceEndWithOneRoot) {
  fs::path folder = temp_.path() / "race";
  constexpr int kProcesses = 4;
  int start[2];
  int results[2];
  ASSERT_EQ(::pipe(start), 0);
  ASSERT_EQ(::pipe(results), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      char go;
      if (::read(start[0], &go, 1) != 0) ::_exit(2);  // end of file is the start signal
      auto made = LoadOrCreate(folder);
      std::string line =
          (made ? Fingerprint(made->certificate()) : "error " + made.error().Message());
      line += "\n";
      if (::write(results[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        ::_exit(3);
      }
      ::_exit(made ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(results[1]);
  ::close(start[1]);  // every child starts at once
  std::string output;
  char buffer[512];
  for (ssize_t got; (got = ::read(results[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, got);
  ::close(results[0]);
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  }
  std::set<std::string> fingerprints;
  std::size_t lines = 0;
  for (std::size_t pos = 0, end; (end = output.find('\n', pos)) != std::string::npos;
       pos = end + 1) {
    fingerprints.insert(output.substr(pos, end - pos));
    ++lines;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kProcesses));
  ASSERT_EQ(fingerprints.size(), 1u) << output;
  auto loaded = Load(folder);
  ASSERT_TRUE(loaded) << loaded.error().Message();
  EXPECT_EQ(Fingerprint(loaded->certificate()), *fingerprints.begin());
  EXPECT_FALSE(fs::exists(folder / kPendingKeyFile));
}

}  // namespace
}  // namespace dravo::certs
