#include "platform/rootstores/fetcher.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "l10n/lang.h"
#include "platform/rootstores/catalogue.h"
#include "platform/rootstores/errors.h"
#include "platform/rootstores/https_server_test.h"
#include "platform/rootstores/load.h"
#include "platform/safefs/safefs.h"
#include "testing/loopback.h"

namespace dravo::rootstores {
namespace {

using namespace test;
using dravo::testing::TempDir;

const std::string kUserAgent = "VarnholtDravo/1.2.3";

std::string PathOf(const std::string& address) {
  const auto authority = address.find("://") + 3;
  return address.substr(address.find('/', authority));
}

mode_t Mode(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

base::Time Modified(const std::filesystem::path& path) {
  safefs::FileInfo info = *safefs::Lstat(path);
  return info.modified;
}

class RootSources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pki_ = new TestPKI(); }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }
  void SetUp() override { l10n::Set("en"); }
  void TearDown() override {
    ::unsetenv("VARNHOLT_ROOT_SOURCES");
    l10n::Set("en");
  }

  // Points the sources at the server.
  void Use(const HttpsServer& server) {
    ::setenv("VARNHOLT_ROOT_SOURCES", server.Base().c_str(), 1);
  }
  Fetcher NewFetcher(bool refresh) const {
    Fetcher fetcher(cache_.path() / "trust-stores", refresh, kUserAgent);
    fetcher.TrustOnlyForTests(pki_->CA());
    return fetcher;
  }
  l10n::Result<Fetched> GetBundle(const Fetcher& fetcher,
                                  const base::Context& ctx = base::Context::Background()) {
    return fetcher.Get(ctx, OpenRootsURL(), [](std::string_view data) -> l10n::Result<void> {
      auto parsed = ParseOpenRoots(data);
      if (!parsed) return std::unexpected(parsed.error());
      return {};
    });
  }

  static TestPKI* pki_;
  TempDir cache_{"rootstores-cache"};
};

TestPKI* RootSources::pki_ = nullptr;

TEST_F(RootSources, LoadsOnceThenFromTheCache) {
  HttpsServer server(*pki_);
  Use(server);
  TempDir work("rootstores-work");
  const std::string extra_pem = SelfSigned(work.path(), "Extra Test Root", 30);
  dravo::testing::WriteFile(work.path() / "extra.crt", extra_pem);
  const certs::Certificate extra = ParsePEM(extra_pem).at(0);
  const auto package = PackageFiles();
  const auto package_certs = ParsePEM(PackageBundle());
  // The package holds two certificates of one root (same subject and key).
  const std::size_t roots = NewStore(kAndroid, "", 1, "", package_certs).certs.size();

  const auto android = AndroidFrom(36);  // 16 and 17; only 17 has the extra root
  ASSERT_EQ(android.size(), 2u);
  server.Put(PathOf(android[0].ArchiveURL()), TarGz(work.path(), package));
  auto with_extra = package;
  with_extra.push_back(work.path() / "extra.crt");
  server.Put(PathOf(android[1].ArchiveURL()), TarGz(work.path(), with_extra));
  const auto ios = IOSFrom("18");  // 18 lists one root nobody has, 26 the extra one
  ASSERT_EQ(ios.size(), 2u);
  auto listed = Fingerprints(package_certs);
  server.Put(PathOf(ios[0].url), ApplePage(Twice(listed, std::string(64, 'E')), {}));
  listed.push_back(rootstores::Fingerprint(extra));
  server.Put(PathOf(ios[1].url), ApplePage(listed, {}));
  server.Put("/ca/cacert.pem", PackageBundle());

  const auto ctx = base::Context::Background();
  auto load = [&](const Fetcher& fetcher) {
    auto open = LoadOpenRoots(ctx, fetcher);
    EXPECT_TRUE(open) << open.error().Message();
    Loaded a = LoadAndroid(ctx, fetcher, android);
    std::vector<certs::Certificate> candidates =
        open ? open->value : std::vector<certs::Certificate>{};
    for (const auto& store : a.stores)
      candidates.insert(candidates.end(), store->certs.begin(), store->certs.end());
    Loaded i = LoadIOS(ctx, fetcher, ios, candidates);
    return std::make_pair(std::move(a), std::move(i));
  };

  auto [a, i] = load(NewFetcher(false));
  ASSERT_TRUE(a.failures.empty()) << a.failures[0].label << ": " << a.failures[0].err.Message();
  ASSERT_TRUE(i.failures.empty()) << i.failures[0].label << ": " << i.failures[0].err.Message();
  ASSERT_EQ(a.stores.size(), 2u);
  EXPECT_EQ(a.stores[0]->Label(), "Android 16 (API 36)");
  EXPECT_EQ(a.stores[0]->source, android[0].ArchiveURL());
  EXPECT_EQ(a.stores[0]->certs.size(), roots);
  EXPECT_FALSE(a.stores[0]->Has(extra));
  EXPECT_TRUE(a.stores[1]->Has(extra));
  EXPECT_FALSE(a.stores[1]->refresh_err);
  ASSERT_EQ(i.stores.size(), 2u);
  EXPECT_EQ(i.stores[0]->Label(), "iOS 18");
  EXPECT_EQ(i.stores[0]->unmatched, 1);
  EXPECT_EQ(i.stores[0]->certs.size(), roots);
  EXPECT_FALSE(i.stores[0]->Has(extra));
  EXPECT_TRUE(i.stores[1]->Has(extra));
  EXPECT_EQ(i.stores[1]->unmatched, 0);

  // One request per address, each with the caller's User-Agent; the cache holds what was served.
  const auto requests = server.Requests();
  EXPECT_EQ(requests.size(), 5u);
  for (const std::string& line : requests) EXPECT_TRUE(line.ends_with("|" + kUserAgent)) << line;
  const Fetcher fetcher = NewFetcher(false);
  EXPECT_EQ(Mode(fetcher.Dir()), 0700u);
  std::vector<std::string> addresses = {OpenRootsURL(), android[0].ArchiveURL(),
                                        android[1].ArchiveURL(), ios[0].url, ios[1].url};
  for (const std::string& address : addresses) {
    const auto copy = fetcher.CachePath(address);
    EXPECT_EQ(copy.filename().string().size(), 24u);
    EXPECT_EQ(copy.filename().string().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(Mode(copy), 0600u) << address;
    test::Run("cmp " + Quoted(copy.string()) + " " + Quoted(server.File(PathOf(address)).string()));
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fetcher.Dir()),
                          std::filesystem::directory_iterator()),
            5);

  // A second load reads the copies only, dated by their files.
  auto [a2, i2] = load(NewFetcher(false));
  EXPECT_EQ(server.Requests().size(), 5u);
  ASSERT_EQ(a2.stores.size(), 2u);
  EXPECT_EQ(a2.stores[1]->fetched_at, Modified(fetcher.CachePath(android[1].ArchiveURL())));
  EXPECT_EQ(i2.stores.size(), 2u);

  // Offline: the copies serve; a refresh returns them with the failure.
  server.Stop();
  auto [a3, i3] = load(NewFetcher(false));
  EXPECT_EQ(a3.stores.size(), 2u);
  EXPECT_EQ(i3.stores.size(), 2u);
  auto [a4, i4] = load(NewFetcher(true));
  ASSERT_EQ(a4.stores.size(), 2u);
  ASSERT_TRUE(a4.stores[0]->refresh_err);
  EXPECT_TRUE(libcurl::IsTransportFailure(*a4.stores[0]->refresh_err));
  EXPECT_EQ(a4.stores[0]->fetched_at, Modified(fetcher.CachePath(android[0].ArchiveURL())));
  ASSERT_EQ(i4.stores.size(), 2u);
  EXPECT_TRUE(i4.stores[1]->refresh_err);
  EXPECT_TRUE(i4.stores[1]->Has(extra));
}

TEST_F(RootSources, RefreshReplacesACopyOnlyWithContentThatParses) {
  HttpsServer server(*pki_);
  Use(server);
  const Fetcher fetcher = NewFetcher(true);
  // A damaged copy counts as none: the download replaces it.
  dravo::testing::WriteFile(fetcher.CachePath(OpenRootsURL()), "damaged");
  server.Put("/ca/cacert.pem", PackageBundle());
  auto first = GetBundle(fetcher);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_FALSE(first->refresh_err);
  EXPECT_EQ(ReadFile(fetcher.CachePath(OpenRootsURL())), PackageBundle());
  // Content without certificates keeps the copy and says why.
  server.Put("/ca/cacert.pem", "no certificates");
  auto second = GetBundle(fetcher);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->data, PackageBundle());
  ASSERT_TRUE(second->refresh_err);
  EXPECT_NE(second->refresh_err->Find<FormatError>(), nullptr);
  EXPECT_EQ(second->refresh_err->Message(), "the list has no certificates");
  // An ended context is its own failure, whatever the copy.
  std::stop_source stop;
  stop.request_stop();
  auto ended = GetBundle(fetcher, base::Context(stop.get_token()));
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().Message(), "context canceled");
}

TEST_F(RootSources, FailuresWithoutACopy) {
  struct Case {
    std::string mode;
    std::string lang;
    std::string message;  // empty: a transport failure
    std::size_t requests;
  };
  HttpsServer server(*pki_);
  Use(server);
  server.Put("/ca/cacert.pem", PackageBundle());
  for (const Case& c : std::vector<Case>{
           {"503", "en", "the server responded with 503 Service Unavailable", 1},
           {"503", "ru", "сервер ответил 503 Service Unavailable", 1},
           {"301", "en", "the server responded with 301 Moved Permanently", 1},
           {"huge", "en", "the response is larger than 64 MB", 1},
           {"drop", "en", "", 2},
       }) {
    l10n::Set(c.lang);
    server.Mode(c.mode);
    const std::size_t before = server.Requests().size();
    auto got = GetBundle(NewFetcher(false));
    ASSERT_FALSE(got) << c.mode;
    if (c.message.empty()) {
      EXPECT_TRUE(libcurl::IsTransportFailure(got.error())) << got.error().Message();
    } else {
      EXPECT_EQ(got.error().Message(), c.message);
    }
    EXPECT_EQ(server.Requests().size() - before, c.requests) << c.mode;
    EXPECT_FALSE(std::filesystem::exists(NewFetcher(false).CachePath(OpenRootsURL())));
  }
  // A failed version is named in its platform's words; the others load.
  l10n::Set("en");
  server.Mode("");
  const auto versions = AndroidFrom(36);
  TempDir work("rootstores-work");
  server.Put(PathOf(versions[0].ArchiveURL()), TarGz(work.path(), PackageFiles()));
  Loaded loaded = LoadAndroid(base::Context::Background(), NewFetcher(false), versions);
  ASSERT_EQ(loaded.stores.size(), 1u);
  EXPECT_EQ(loaded.stores[0]->name, "16");
  ASSERT_EQ(loaded.failures.size(), 1u);
  EXPECT_EQ(loaded.failures[0].label, "Android 17");
  EXPECT_EQ(loaded.failures[0].err.Message(), "the server responded with 404 Not Found");
}

TEST_F(RootSources, RefusesPeersItCannotVerify) {
  for (const std::string leaf : {"stranger", "misnamed"}) {
    HttpsServer server(*pki_, leaf);
    Use(server);
    server.Put("/ca/cacert.pem", PackageBundle());
    auto got = GetBundle(NewFetcher(false));
    ASSERT_FALSE(got) << leaf;
    EXPECT_TRUE(libcurl::IsTransportFailure(got.error())) << got.error().Message();
    EXPECT_EQ(got.error().Message(), "the server presented a certificate that can’t be trusted");
  }
  // Plain http only to the override's loopback address.
  HttpsServer server(*pki_);
  ::unsetenv("VARNHOLT_ROOT_SOURCES");
  auto http = NewFetcher(false).Get(
      base::Context::Background(),
      "http://127.0.0.1:" + std::to_string(dravo::testing::FreePort()) + "/ca/cacert.pem",
      [](std::string_view) -> l10n::Result<void> { return {}; });
  ASSERT_FALSE(http);
  EXPECT_TRUE(libcurl::IsTransportFailure(http.error()));
  EXPECT_FALSE(libcurl::IsProxyFailure(http.error()));
  // In the catalogue's words, in the user's language.
  EXPECT_EQ(http.error().Message(), "this address’s protocol isn’t allowed here");
  l10n::Set("ru");
  EXPECT_EQ(http.error().Message(), "протокол этого адреса здесь не разрешён");
  l10n::Set("en");
  auto refused = NewFetcher(false).Get(
      base::Context::Background(),
      "https://127.0.0.1:" + std::to_string(dravo::testing::FreePort()) + "/ca/cacert.pem",
      [](std::string_view) -> l10n::Result<void> { return {}; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "the server refused the connection");
}

TEST_F(RootSources, AnUnreachableProxyIsAFailureOfItsOwn) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(dravo::testing::FreePort());
  ::setenv("https_proxy", proxy.c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  auto got =
      NewFetcher(false).Get(base::Context::Background(), "https://example.test/ca/cacert.pem",
                            [](std::string_view) -> l10n::Result<void> { return {}; });
  ::unsetenv("https_proxy");
  ASSERT_FALSE(got);
  EXPECT_TRUE(libcurl::IsProxyFailure(got.error())) << got.error().Message();
}

TEST(EachLimited, FourAtATimeAndTheRestInlineOnceEnded) {
  std::mutex mu;
  std::set<int> ran;
  std::atomic<int> running = 0;
  std::atomic<int> most = 0;
  EachLimited(base::Context::Background(), 12, [&](int i) {
    const int now = ++running;
    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::yield();
    --running;
    std::lock_guard lock(mu);
    ran.insert(i);
  });
  EXPECT_EQ(ran.size(), 12u);
  EXPECT_LE(most.load(), kParallelLoads);

  std::stop_source stop;
  stop.request_stop();
  std::vector<int> order;
  const auto caller = std::this_thread::get_id();
  EachLimited(base::Context(stop.get_token()), 3, [&](int i) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back(i);
  });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace dravo::rootstores
