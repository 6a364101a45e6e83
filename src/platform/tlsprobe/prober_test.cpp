// Probes real servers on loopback: openssl s_server with chains made at test time, a plain HTTP
// server and small listeners that close, reset, hold or never answer.

#include "platform/tlsprobe/prober.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>

#include "platform/certs/certificate.h"
#include "platform/network/fault.h"
#include "platform/network/system.h"
#include "platform/tlsprobe/errors.h"
#include "platform/tlsprobe/peers_test_support.h"
#include "testing/command.h"
#include "testing/loopback.h"
#include "testing/temp_dir.h"

namespace dravo::tlsprobe {
namespace {

using namespace std::chrono_literals;
using network::Fault;
using test::Certificates;
using test::Peer;
using test::RawServer;
using test::TlsServer;

std::string Pem(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct ServedCase {
  const char* name;
  const char* leaf;  // NAME.pem and NAME.key of the test certificates
  bool with_chain;
  std::vector<std::string> extra;
  const char* version;
  const char* cipher;  // empty: any standard name
};

// Every server is probed and its chain recorded as sent, whatever its certificates are worth;
// under a strict system configuration (run in a child process) all the same.
TEST(ProbeServers, RecordsVersionSuiteAndChainAsSent) {
  const auto& pki = Certificates();
  const std::vector<ServedCase> cases = {
      {"valid chain", "valid", true, {}, "TLS 1.3", ""},
      {"TLS 1.0 only",
       "valid",
       true,
       {"-tls1", "-cipher", "AES128-SHA:@SECLEVEL=0"},
       "TLS 1.0",
       "TLS_RSA_WITH_AES_128_CBC_SHA"},
      {"expired", "expired", true, {}, "TLS 1.3", ""},
      {"not yet valid", "future", true, {}, "TLS 1.3", ""},
      {"self-signed", "selfsigned", false, {}, "TLS 1.3", ""},
      {"wrong name", "wrongname", true, {}, "TLS 1.3", ""},
      {"SHA-1", "sha1", true, {"-cipher", "DEFAULT:@SECLEVEL=0"}, "TLS 1.3", ""},
      {"1024-bit RSA", "rsa1024", true, {"-cipher", "DEFAULT:@SECLEVEL=0"}, "TLS 1.3", ""},
      {"TLS 1.2 with a CBC suite",
       "valid",
       true,
       {"-tls1_2", "-cipher", "AES256-SHA256"},
       "TLS 1.2",
       "TLS_RSA_WITH_AES_256_CBC_SHA256"},
  };
  for (const ServedCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> extra = c.extra;
    if (c.with_chain) extra.insert(extra.end(), {"-cert_chain", pki.File("inter.pem")});
    Peer server(TlsServer(pki.File(std::string(c.leaf) + ".pem"),
                          pki.File(std::string(c.leaf) + ".key"), extra));
    ASSERT_TRUE(server.ready());
    Result result = Prober{}.Probe(base::Context::Background(), {"127.0.0.1", server.port()});
    ASSERT_FALSE(result.err) << result.err->Message();
    EXPECT_TRUE(result.Reachable());
    EXPECT_EQ(result.ip, "127.0.0.1");
    EXPECT_THAT(result.ips, ::testing::ElementsAre("127.0.0.1"));
    EXPECT_EQ(result.tls_version, c.version);
    if (*c.cipher != '\0') {
      EXPECT_EQ(result.cipher, c.cipher);
    } else {
      EXPECT_THAT(result.cipher, ::testing::StartsWith("TLS_"));
    }
    std::vector<std::string> sent = {Pem(pki.File(std::string(c.leaf) + ".pem"))};
    if (c.with_chain) sent.push_back(Pem(pki.File("inter.pem")));
    std::vector<std::string> got;
    for (const auto& cert : result.certs) got.push_back(cert.Pem());
    EXPECT_EQ(got, sent);
  }
}

TEST(ProbeServers, SameUnderStrictSystemConfiguration) {
  if (std::getenv("OPENSSL_CONF") != nullptr) GTEST_SKIP() << "already the child";
  testing::TempDir dir;
  {
    std::ofstream(dir.File("strict.cnf"))
        << "openssl_conf = init\n[init]\nssl_conf = ssl\n"
           "[ssl]\nsystem_default = strict\n[strict]\n"
           "MinProtocol = TLSv1.2\nCipherString = DEFAULT@SECLEVEL=2\n";
  }
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  testing::Ran child = testing::Shell(
      "OPENSSL_CONF=" + testing::Quoted(dir.File("strict.cnf")) + " " + testing::Quoted(self) +
      " --gtest_filter=ProbeServers.RecordsVersionSuiteAndChainAsSent 2>&1");
  EXPECT_EQ(child.status, 0) << child.output;
  EXPECT_THAT(child.output, ::testing::HasSubstr("[  PASSED  ] 1 test"));
}

TEST(ProbeServers, SendsTheNameAsSniButNoAddressLiteral) {
  const auto& pki = Certificates();
  // -servername_fatal refuses a hello whose name differs from -servername.
  Peer named(TlsServer(pki.File("valid.pem"), pki.File("valid.key"),
                       {"-servername", "probe.test", "-cert2", pki.File("wrongname.pem"), "-key2",
                        pki.File("wrongname.key"), "-servername_fatal"}));
  ASSERT_TRUE(named.ready());
  Prober prober;
  prober.resolver = [](std::string_view) -> l10n::Result<std::vector<network::Address>> {
    return std::vector<network::Address>{*network::Address::Parse("127.0.0.1")};
  };
  Result by_name = prober.Probe(base::Context::Background(), {"probe.test.", named.port()});
  ASSERT_FALSE(by_name.err) << by_name.err->Message();
  ASSERT_FALSE(by_name.certs.empty());
  EXPECT_EQ(by_name.certs[0].CommonName(), "other.test");  // the named context's certificate
  Result by_address = prober.Probe(base::Context::Background(), {"127.0.0.1", named.port()});
  ASSERT_FALSE(by_address.err) << by_address.err->Message();
  EXPECT_EQ(by_address.certs[0].CommonName(), "probe.test");  // no name: the default one
}

// A server may send any number of certificates; the probe keeps a bounded chain.
TEST(ProbeFailures, OversizedChains) {
  const auto& pki = Certificates();
  testing::TempDir dir;
  const std::string one = Pem(pki.File("inter.pem"));
  struct Case {
    const char* name;
    int copies;
    const l10n::Error* expected;
  };
  const std::vector<Case> cases = {
      {"31 served beside the leaf", 31, nullptr},
      {"33 certificates", 32, &kChainTooLong},
      {"over 256 KiB", 400, &kChainTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string chain = dir.File(std::to_string(c.copies) + ".pem");
    {
      std::ofstream out(chain);
      for (int i = 0; i < c.copies; ++i) out << one;
    }
    Peer server(TlsServer(pki.File("valid.pem"), pki.File("valid.key"), {"-cert_chain", chain}));
    ASSERT_TRUE(server.ready());
    Result result = Prober{}.Probe(base::Context::Background(), {"127.0.0.1", server.port()});
    if (c.expected == nullptr) {
      ASSERT_FALSE(result.err) << result.err->Message();
      EXPECT_EQ(result.certs.size(), 32u);
    } else {
      ASSERT_TRUE(result.err);
      EXPECT_TRUE(result.err->Is(*c.expected)) << result.err->Message();
      EXPECT_TRUE(result.certs.empty());
    }
  }
}

TEST(ProbeFailures, TypedCauses) {
  const auto& pki = Certificates();
  RawServer closing(RawServer::Mode::kClose);
  RawServer resetting(RawServer::Mode::kReset);
  RawServer silent(RawServer::Mode::kSilent);
  Peer http({"python3", "-m", "http.server", "{port}", "--bind", "127.0.0.1"});
  Peer demanding(
      TlsServer(pki.File("valid.pem"), pki.File("valid.key"), {"-tls1_2", "-Verify", "1"}));
  ASSERT_TRUE(http.ready());
  ASSERT_TRUE(demanding.ready());
  const int closed_port = testing::FreePort();

  Prober quick;
  quick.timeout = 2s;
  struct Case {
    const char* name;
    int port;
    std::optional<Fault> fault;
    int errnum;
  };
  const std::vector<Case> cases = {
      {"refused", closed_port, std::nullopt, ECONNREFUSED},
      {"plain HTTP", http.port(), Fault::kNotTls, 0},
      {"client certificate demanded", demanding.port(), Fault::kTlsAlert, 0},
      {"silent", silent.port(), Fault::kTimeout, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result result = quick.Probe(base::Context::Background(), {"127.0.0.1", c.port});
    ASSERT_TRUE(result.err);
    EXPECT_FALSE(result.Reachable());
    EXPECT_EQ(result.ip, "");
    if (c.fault) {
      ASSERT_NE(network::FaultOf(*result.err), nullptr) << result.err->Message();
      EXPECT_EQ(network::FaultOf(*result.err)->fault, *c.fault) << result.err->Message();
    }
    if (c.errnum != 0) {
      EXPECT_EQ(result.err->Errno(), c.errnum) << result.err->Message();
    }
  }
  // Closing or resetting at once ends the stream early or resets it, whichever the client sees.
  for (int port : {closing.port(), resetting.port()}) {
    Result result = quick.Probe(base::Context::Background(), {"127.0.0.1", port});
    ASSERT_TRUE(result.err);
    const bool early = network::HasFault(*result.err, Fault::kEarlyEnd);
    EXPECT_TRUE(early || result.err->Errno() == ECONNRESET) << result.err->Message();
  }
}

TEST(ProbeFailures, LookupPolicyAndAddresses) {
  RawServer silent(RawServer::Mode::kSilent);
  Prober prober;
  prober.resolver = [](std::string_view host) -> l10n::Result<std::vector<network::Address>> {
    if (host == "missing.test") return std::unexpected(network::NoSuchHost(host));
    if (host == "empty.test") return std::vector<network::Address>{};
    if (host == "broken.test") return std::unexpected(l10n::Error::Plain("resolver broke"));
    return std::vector<network::Address>{*network::Address::Parse("127.0.0.1")};
  };
  Result missing = prober.Probe(base::Context::Background(), {"missing.test", 443});
  EXPECT_TRUE(missing.nxdomain);
  EXPECT_TRUE(missing.ips.empty());
  ASSERT_TRUE(missing.err);
  EXPECT_TRUE(network::HasFault(*missing.err, Fault::kNoSuchHost));

  Result broken = prober.Probe(base::Context::Background(), {"broken.test", 443});
  EXPECT_FALSE(broken.nxdomain);
  ASSERT_TRUE(broken.err);
  EXPECT_TRUE(network::HasFault(*broken.err, Fault::kLookup));
  EXPECT_EQ(broken.err->Message(), "resolver broke");

  Result empty = prober.Probe(base::Context::Background(), {"empty.test", 443});
  ASSERT_TRUE(empty.err);
  EXPECT_TRUE(empty.err->Is(kHostNoAddresses));

  prober.egress =
      std::make_shared<egress::Policy>(std::vector<network::Prefix>{}, std::vector<std::string>{});
  Result denied = prober.Probe(base::Context::Background(), {"allowed.test", silent.port()});
  ASSERT_TRUE(denied.err);
  ASSERT_NE(denied.err->Find<egress::DeniedError>(), nullptr) << denied.err->Message();
  EXPECT_EQ(denied.err->Find<egress::DeniedError>()->address.String(), "127.0.0.1");
  EXPECT_THAT(denied.ips, ::testing::ElementsAre("127.0.0.1"));
}

TEST(ProbeFailures, LookupThatNeverAnswersEndsWithTheProbe) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  Prober prober;
  prober.timeout = 1s;
  prober.resolver = [release](std::string_view) -> l10n::Result<std::vector<network::Address>> {
    while (!release->load()) ::usleep(10'000);
    return std::unexpected(l10n::Error::Plain("late"));
  };
  Result result = prober.Probe(base::Context::Background(), {"stuck.test", 443});
  const bool online = prober.Online(base::Context::Background().WithTimeout(200ms), "stuck.test");
  release->store(true);
  ASSERT_TRUE(result.err);
  EXPECT_TRUE(network::HasFault(*result.err, Fault::kLookup)) << result.err->Message();
  EXPECT_FALSE(result.nxdomain);
  EXPECT_FALSE(online);
}

TEST(ProbeFailures, Online) {
  Prober prober;
  prober.resolver = [](std::string_view host) -> l10n::Result<std::vector<network::Address>> {
    if (host == "up.test")
      return std::vector<network::Address>{*network::Address::Parse("192.0.2.1")};
    if (host == "empty.test") return std::vector<network::Address>{};
    return std::unexpected(network::NoSuchHost(host));
  };
  EXPECT_TRUE(prober.Online(base::Context::Background(), "up.test"));
  EXPECT_FALSE(prober.Online(base::Context::Background(), "empty.test"));
  EXPECT_FALSE(prober.Online(base::Context::Background(), "down.test"));
}

TEST(Probing, TargetAddressAndDeadline) {
  EXPECT_EQ((Target{"example.com", 0}.Address()), "example.com:443");
  EXPECT_EQ((Target{"2001:db8::1", 8443}.Address()), "[2001:db8::1]:8443");
  EXPECT_EQ(Prober{}.Deadline(), 20s);
  Prober prober;
  prober.timeout = -5s;
  EXPECT_EQ(prober.Deadline(), 20s);
  prober.timeout = 3s;
  EXPECT_EQ(prober.Deadline(), 3s);
}

TEST(Probing, AttemptDeadlineSharesTheTimeLeft) {
  struct Case {
    std::optional<std::chrono::milliseconds> left;
    int remaining;
    std::chrono::milliseconds expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 3, 20s}, {20s, 2, 10s},       {20s, 15, 2s},
      {20s, 1, 20s},          {1500ms, 3, 1500ms}, {0ms, 2, 0ms},
  };
  for (const Case& c : cases) {
    base::Context ctx =
        c.left ? base::Context::Background().WithTimeout(*c.left) : base::Context::Background();
    auto before = std::chrono::steady_clock::now();
    auto at = AttemptDeadline(ctx, c.remaining);
    auto given = std::chrono::duration_cast<std::chrono::milliseconds>(at - before);
    EXPECT_NEAR(given.count(), c.expected.count(), 100) << c.remaining;
  }
}

TEST(ProbingAll, CancelledContextReportsEveryTargetUnprobed) {
  std::stop_source stop;
  stop.request_stop();
  std::vector<Target> targets = {{"a.test", 1}, {"b.test", 0}, {"c.test", 3}};
  std::vector<std::size_t> reported;
  auto results = Prober{}.ProbeAll(base::Context(stop.get_token()), targets,
                                   [&](std::size_t index, const Result& r) {
                                     reported.push_back(index);
                                     ASSERT_TRUE(r.err);
                                     EXPECT_TRUE(l10n::IsCanceled(*r.err));
                                   });
  ASSERT_EQ(results.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(results[i].target.host, targets[i].host);
    EXPECT_EQ(results[i].target.port, targets[i].port);
    ASSERT_TRUE(results[i].err);
    EXPECT_EQ(results[i].err->Message(), "context canceled");
    EXPECT_TRUE(results[i].ips.empty());
  }
  EXPECT_THAT(reported, ::testing::UnorderedElementsAre(0u, 1u, 2u));
}

TEST(ProbingAll, AtMostFourAtOnceResultsInTargetOrder) {
  // Earlier targets are held longest, so they finish last.
  auto gauge = std::make_shared<RawServer::Gauge>();
  std::vector<std::unique_ptr<RawServer>> servers;
  std::vector<Target> targets;
  for (int i = 0; i < 10; ++i) {
    servers.push_back(std::make_unique<RawServer>(RawServer::Mode::kHold, 400 - 30 * i, gauge));
    targets.push_back({"127.0.0.1", servers.back()->port()});
  }
  std::mutex mu;
  int inside = 0;
  bool overlapped = false;
  std::vector<std::size_t> order;
  Prober prober;
  prober.timeout = 10s;
  auto results =
      prober.ProbeAll(base::Context::Background(), targets, [&](std::size_t index, const Result&) {
        {
          std::lock_guard lock(mu);
          overlapped = overlapped || ++inside > 1;
          order.push_back(index);
        }
        ::usleep(2'000);
        std::lock_guard lock(mu);
        --inside;
      });
  ASSERT_EQ(results.size(), targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(results[i].target.port, targets[i].port);
    EXPECT_TRUE(results[i].err);
  }
  for (const auto& server : servers) EXPECT_EQ(server->Accepted(), 1);
  EXPECT_LE(gauge->max_open.load(), 4);
  EXPECT_GE(gauge->max_open.load(), 2);  // they did run side by side
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(order.size(), targets.size());
}

}  // namespace
}  // namespace dravo::tlsprobe
