#include "platform/certs/issuer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "l10n/lang.h"
#include "platform/certs/test_support.h"

namespace dravo::certs {
namespace {

namespace fs = std::filesystem;
using dravo::testing::WriteFile;
using test::At;
using test::RunTool;
using test::TempDir;

// A clock that tests move by hand.
class ManualClock {
 public:
  explicit ManualClock(base::Time start) : now_(start) {}
  Clock AsClock() {
    return [this] {
      std::lock_guard lock(mu_);
      return now_;
    };
  }
  void Set(base::Time t) {
    std::lock_guard lock(mu_);
    now_ = t;
  }

 private:
  std::mutex mu_;
  base::Time now_;
};

class IssuerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    l10n::Set("en");
    auto authority = LoadOrCreate(temp_.path() / "ca");
    ASSERT_TRUE(authority) << authority.error().Message();
    authority_ = *authority;
  }

  std::shared_ptr<Issuer> NewIssuer(Clock clock = {}) {
    auto issuer = Issuer::New(authority_, std::move(clock));
    EXPECT_TRUE(issuer) << issuer.error().Message();
    return *issuer;
  }

  // The leaf written as PEM, for the openssl command line.
  fs::path WriteLeaf(const TlsCertificate& certificate, const std::string& name) {
    fs::path path = temp_.path() / (name + ".pem");
    WriteFile(path, certificate.leaf.Pem());
    return path;
  }

  TempDir temp_;
  Authority authority_;
};

TEST_F(IssuerTest, OpensslAcceptsTheLeafForItsHost) {
  auto issuer = NewIssuer();
  auto leaf = issuer->ForNames({"api.example.com", "127.0.0.1", "::1"});
  ASSERT_TRUE(leaf) << leaf.error().Message();
  ASSERT_EQ((*leaf)->chain.size(), 2u);
  EXPECT_EQ((*leaf)->chain[1], authority_.certificate().Der());
  EXPECT_EQ((*leaf)->chain[0], (*leaf)->leaf.Der());
  fs::path path = WriteLeaf(**leaf, "leaf");
  std::string ca = authority_.CertificatePath().string();

  struct Case {
    std::vector<std::string> check;
    bool accepted;
  } cases[] = {
      {{}, true},
      {{"-verify_hostname", "api.example.com"}, true},
      {{"-verify_ip", "127.0.0.1"}, true},
      {{"-verify_ip", "::1"}, true},
      {{"-verify_hostname", "other.example.com"}, false},
      {{"-verify_ip", "10.0.0.1"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"openssl", "verify", "-CAfile", ca, "-purpose", "sslserver"};
    argv.insert(argv.end(), c.check.begin(), c.check.end());
    argv.push_back(path.string());
    auto verified = RunTool(argv);
    EXPECT_EQ(verified.status == 0, c.accepted) << verified.output;
    if (c.accepted) {
      EXPECT_EQ(verified.output, path.string() + ": OK\n");
    }
  }
}

TEST_F(IssuerTest, LeafProfileAsOpensslReadsIt) {
  ManualClock clock(At("2024-03-05T10:00:00Z"));
  auto issuer = NewIssuer(clock.AsClock());
  auto leaf = issuer->ForNames({" Example.COM:443", "[2001:DB8::1]:8443", "10.0.0.1", "b.example"});
  ASSERT_TRUE(leaf) << leaf.error().Message();
  auto text =
      RunTool({"openssl", "x509", "-in", WriteLeaf(**leaf, "profile").string(), "-noout", "-text"});
  ASSERT_EQ(text.status, 0) << text.output;
  for (std::string_view expected : {
           "Signature Algorithm: ecdsa-with-SHA256",
           "Issuer: O = Varnholt, CN = Varnholt Dravo Root CA",
           "Subject: O = Varnholt, CN = example.com",
           "Not Before: Mar  5 09:00:00 2024 GMT",
           "Not After : Apr  4 10:00:00 2024 GMT",
           "NIST CURVE: P-256",
           "X509v3 Key Usage: critical\n                Digital Signature, Key Encipherment",
           "X509v3 Extended Key Usage: \n                TLS Web Server Authentication\n",
           "X509v3 Basic Constraints: critical\n                CA:FALSE",
           "X509v3 Authority Key Identifier",
           "DNS:example.com, IP Address:2001:DB8:0:0:0:0:0:1, IP Address:10.0.0.1, DNS:b.example\n",
       }) {
    EXPECT_NE(text.output.find(expected), std::string::npos) << expected << "\n" << text.output;
  }
  // Every leaf carries the issuer's one key.
  auto other = issuer->For("other.example");
  ASSERT_TRUE(other);
  EXPECT_EQ((*other)->private_key, (*leaf)->private_key);
}

TEST_F(IssuerTest, NamesAreNormalisedIntoOneLeaf) {
  struct Case {
    std::string_view name;
    std::string_view host;
  } cases[] = {
      {"  Example.COM  ", "example.com"},
      {"example.com:8443", "example.com"},
      {"[::1]:443", "::1"},
      {"[::1]", "::1"},
      {"[2001:db8::1]", "2001:db8::1"},
      {"10.0.0.1:80", "10.0.0.1"},
      {"\t", ""},
      {"[]", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeHost(c.name), c.host) << c.name;

  auto issuer = NewIssuer();
  auto leaf = issuer->ForNames({"Example.com", " example.COM:443 ", "", "example.com"});
  ASSERT_TRUE(leaf) << leaf.error().Message();
  EXPECT_EQ((*leaf)->leaf.CommonName(), "example.com");
  auto text = RunTool({"openssl", "x509", "-in", WriteLeaf(**leaf, "one").string(), "-noout",
                       "-ext", "subjectAltName"});
  EXPECT_NE(text.output.find("    DNS:example.com\n"), std::string::npos) << text.output;
  EXPECT_EQ(text.output.find(", "), std::string::npos) << text.output;  // a single name
  auto same = issuer->For("EXAMPLE.com:80");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->get(), leaf->get());

  auto none = issuer->ForNames({"", "  ", "[]"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "no name for the certificate");
  EXPECT_FALSE(issuer->ForNames({}));

  // Long names are fine although a common name is bounded at 64 characters elsewhere.
  std::string long_name = std::string(70, 'a') + ".example.com";
  auto long_leaf = issuer->For(long_name);
  ASSERT_TRUE(long_leaf) << long_leaf.error().Message();
  auto long_verified =
      RunTool({"openssl", "verify", "-CAfile", authority_.CertificatePath().string(),
               "-verify_hostname", long_name, WriteLeaf(**long_leaf, "long").string()});
  EXPECT_EQ(long_verified.status, 0) << long_verified.output;

  // A host name that is no valid DNS name cannot be signed.
  auto unicode = issuer->For("bücher.example");
  ASSERT_FALSE(unicode);
  EXPECT_TRUE(
      unicode.error().Message().starts_with("couldn’t sign the certificate for bücher.example: "))
      << unicode.error().Message();
}

TEST_F(IssuerTest, CachedLeafIsRenewedInItsLastHour) {
  ManualClock clock(base::Now());
  auto issuer = NewIssuer(clock.AsClock());
  auto first = issuer->For("cached.example");
  ASSERT_TRUE(first);
  auto again = issuer->For("cached.example");
  EXPECT_EQ(again->get(), first->get());

  base::Time end = (*first)->leaf.NotAfter();
  clock.Set(end - std::chrono::minutes(61));
  EXPECT_EQ(issuer->For("cached.example")->get(), first->get());
  clock.Set(end - std::chrono::minutes(59));
  auto renewed = issuer->For("cached.example");
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed->get(), first->get());
  EXPECT_GT((*renewed)->leaf.NotAfter(), end);

  issuer->Reset();
  EXPECT_NE(issuer->For("cached.example")->get(), renewed->get());
}

TEST_F(IssuerTest, FullCacheDropsExpiringEntriesThenEverything) {
  base::Time start = base::Now();
  ManualClock clock(start);
  auto issuer = NewIssuer(clock.AsClock());
  auto name = [](char group, int i) { return std::string(1, group) + std::to_string(i) + ".test"; };
  for (int i = 0; i < 1024; ++i) ASSERT_TRUE(issuer->For(name('a', i)));
  clock.Set(start + std::chrono::hours(24 * 10));
  std::shared_ptr<const TlsCertificate> kept;
  for (int i = 0; i < 1024; ++i) {
    auto leaf = issuer->For(name('b', i));
    ASSERT_TRUE(leaf);
    if (i == 500) kept = *leaf;
  }
  // The first half is in its last hour: a new entry prunes those and keeps the rest.
  clock.Set(start + std::chrono::hours(24 * 30) - std::chrono::minutes(30));
  ASSERT_TRUE(issuer->For("first-new.test"));
  EXPECT_EQ(issuer->For(name('b', 500))->get(), kept.get());

  // 1025 entries now; fill up to the bound with fresh ones, and the next new one empties it.
  for (int i = 0; i < 1023; ++i) ASSERT_TRUE(issuer->For(name('c', i)));
  auto newest = issuer->For("second-new.test");
  ASSERT_TRUE(newest);
  EXPECT_EQ(issuer->For("second-new.test")->get(), newest->get());
  EXPECT_NE(issuer->For(name('b', 500))->get(), kept.get());
}

TEST_F(IssuerTest, ManyThreadsAtOnce) {
  auto issuer = NewIssuer();
  std::atomic<int> failures = 0;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 20; ++i) {
          if (!issuer->For("host" + std::to_string((t + i) % 5) + ".test")) ++failures;
          if (i == 10 && t == 0) issuer->Reset();
        }
      });
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace dravo::certs
