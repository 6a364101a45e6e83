#include "dravomocks/headless.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/mocks/null_session_mocks.h"
#include "app/subsystems.h"
#include "base/utf8.h"
#include "domain/mocks/errors.h"
#include "dravomocks/fixture_test.h"
#include "dravomocks/headless_errors.h"
#include "l10n/lang.h"
#include "testing/command.h"
#include "testing/loopback.h"

namespace dravo::dravomocks {
namespace {

// Mocks that answer GET /pay of api.shop.test: the mock's own answer, or the active case's.
class PayMocks final : public app::NullSessionMocks {
 public:
  std::optional<proxy::Stub> Resolve(const proxy::StubRequest& request) override {
    if (request.host != "api.shop.test" || request.path != "/pay") return std::nullopt;
    proxy::Stub stub{.id = "m-pay",
                     .name = "Pay",
                     .set_id = {},
                     .set_name = {},
                     .status = 201,
                     .headers = {},
                     .open = {},
                     .delay = {}};
    std::lock_guard lock(mu_);
    if (!active_.empty()) {
      stub.set_id = active_;
      stub.set_name = active_ == "c-ok" ? "Payment OK" : "Refund";
      stub.status = 402;
    }
    return stub;
  }
  std::optional<mocks::Case> ActiveCase() const override {
    std::lock_guard lock(mu_);
    if (active_.empty()) return std::nullopt;
    return mocks::Case{.id = active_, .name = "Refund", .overrides = {}};
  }
  mocks::CaseID ActiveCaseID() const override {
    std::lock_guard lock(mu_);
    return active_;
  }
  l10n::Result<void> KnownCase(const mocks::CaseID&) const override { return {}; }
  l10n::Result<void> SetActiveCase(const mocks::CaseID& id) override {
    ApplyActiveCase(id);
    return {};
  }
  void ApplyActiveCase(const mocks::CaseID& id) override {
    std::lock_guard lock(mu_);
    active_ = id;
  }

 private:
  mutable std::mutex mu_;
  mocks::CaseID active_;
};

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override { l10n::Set("en"); }

  l10n::Result<std::unique_ptr<Headless>> Open(
      std::string case_name = {}, int port = 0,
      std::shared_ptr<const app::Subsystems> subsystems = nullptr) {
    return Headless::Open(base::Context::Background(), {.directory = shop_.root().string(),
                                                        .layout = shop_.layout(),
                                                        .case_name = std::move(case_name),
                                                        .no_mocks = false,
                                                        .listen_address = {},
                                                        .proxy_port = port,
                                                        .logger = {},
                                                        .now = {},
                                                        .subsystems = subsystems});
  }

  testing::ShopWorkspace shop_;
};

TEST(ClosestNameTest, SuggestsBySubstringThenByDistance) {
  const std::vector<std::string> shop = {"Payment OK", "Refund"};
  const std::vector<std::string> store = {"Catalog", "Checkout"};
  const std::vector<std::tuple<std::vector<std::string>, std::string, std::string>> cases = {
      {shop, "payment ok", "Payment OK"},
      {shop, " Payment OK", "Payment OK"},
      {shop, "refunds", "Refund"},
      {store, "chekout", "Checkout"},
      {store, "xyz", ""},
      {store, "  ", ""},
      {{"abcd", "abce"}, "abcf", "abcd"},  // equal distance: the earlier wins
      {{"Überweisung"}, "überweisunx", "Überweisung"},
      {{}, "any", ""},
  };
  for (const auto& [names, typed, want] : cases)
    EXPECT_EQ(ClosestName(names, typed), want) << typed;
  EXPECT_EQ(EditDistance(U"kitten", U"sitting"), 3u);
  EXPECT_EQ(EditDistance(U"", U"abc"), 3u);
  EXPECT_EQ(EditDistance(U"ёж", U"еж"), 1u);
}

TEST(CaseNotFoundTest, NamesTheSuggestionOrTheCases) {
  std::vector<std::string> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back("c" + std::to_string(i));
  const std::string sixty_one(61, 'n');
  l10n::Set("en");
  EXPECT_EQ(CaseNotFound({"x", "Refund", {"Refund"}}).Message(),
            "case “x” not found. Did you mean “Refund”?");
  EXPECT_EQ(CaseNotFound({"x", "", {"A", "B"}}).Message(),
            "case “x” not found. Available cases: A, B");
  EXPECT_EQ(CaseNotFound({"x", "", twelve}).Message(),
            "case “x” not found. Available cases: c1, c2, c3, c4, c5, c6, c7, c8, c9, c10 and 2 "
            "more");
  EXPECT_EQ(CaseNotFound({"x", "", {}}).Message(),
            "case “x” not found: the workspace has no cases");
  EXPECT_EQ(CaseNotFound({sixty_one, "", {}}).Message(),
            "case “" + std::string(60, 'n') + "…” not found: the workspace has no cases");
  EXPECT_EQ(ShownName(std::string(60, 'n')), std::string(60, 'n'));
}

TEST(HeadlessJournalTest, CountsHitsPerCaseAndMock) {
  HeadlessJournal journal;
  const base::Time t1 = base::FromUnixMillis(1000);
  const base::Time t2 = base::FromUnixMillis(2000);
  journal.Hit("c-ok", "Payment OK", "m-pay", "Pay", t1);
  journal.Hit("", "", "m-pay", "Pay", t1);
  journal.Hit("c-ok", "Renamed", "m-pay", "Pay", t2);
  journal.Hit("", "", "m-a", "Zeta", t1);
  journal.Hit("", "", "m-b", "Alpha", t1);
  journal.Exchange();
  auto hits = journal.Snapshot();
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].mock_name, "Alpha");
  EXPECT_EQ(hits[1].mock_name, "Pay");
  EXPECT_EQ(hits[1].case_id, "");
  EXPECT_EQ(hits[2].mock_name, "Zeta");
  EXPECT_EQ(hits[3].case_name, "Payment OK");  // the name of the first hit stays
  EXPECT_EQ(hits[3].count, 2);
  EXPECT_EQ(hits[3].last_at, t2);
  EXPECT_EQ(journal.Mocked(), 5);
  EXPECT_EQ(journal.Total(), 1);
}

TEST_F(HeadlessTest, MissingFoldersAreNotWorkspaces) {
  for (const std::string& folder :
       {std::string(" "), (shop_.root() / "nowhere").string(), (shop_.root() / "mocks").string(),
        (shop_.root() / "mocks/pay.mock.json").string()}) {
    auto read = ReadHeadlessWorkspace(folder);
    ASSERT_FALSE(read) << folder;
    EXPECT_TRUE(read.error().Is(kWorkspaceNotFound)) << folder;
    EXPECT_TRUE(read.error().Message().starts_with("workspace not found: ")) << folder;
  }
  EXPECT_EQ(ReadHeadlessWorkspace("").error().Message(),
            "workspace not found: folder not specified");
  auto read = ReadHeadlessWorkspace("  " + shop_.root().string() + "/./cases/.. ");
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(read->name, "Shop");
}

TEST_F(HeadlessTest, CasesAreChosenByTheirExactName) {
  shop_.Write("cases/twin-a/case.json", R"({"id":"c-t1","name":"Twin"})");
  shop_.Write("cases/twin-b/case.json", R"({"id":"c-t2","name":"Twin"})");
  shop_.Write("cases/bad/case.json", R"({"id":"c-bad","name":"Bad"})");
  shop_.Write("cases/bad/m-pay.override.json", R"({"mockId":"m-pay","bodyFile":"gone.json"})");
  auto opened = Open();
  ASSERT_TRUE(opened) << opened.error().Message();
  Headless& h = **opened;

  auto chosen = h.SelectCase(base::Context::Background(), "Refund");
  ASSERT_TRUE(chosen) << chosen.error().Message();
  EXPECT_EQ(chosen->id, "c-refund");
  EXPECT_EQ(chosen->mocks, 1);

  auto missing = h.SelectCase(base::Context::Background(), " Refund");
  ASSERT_FALSE(missing);
  const auto* detail = missing.error().Find<CaseNotFoundError>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->closest, "Refund");

  auto twin = h.SelectCase(base::Context::Background(), "Twin");
  ASSERT_FALSE(twin);
  ASSERT_NE(twin.error().Find<CaseUnusableError>(), nullptr);
  EXPECT_TRUE(twin.error().Find<CaseUnusableError>()->ambiguous);
  EXPECT_EQ(twin.error().Message(),
            "case “Twin” can’t be enabled: several cases have this name, rename one of them");

  h.SetMocks(false);
  auto bad = h.SelectCase(base::Context::Background(), "Bad");
  ASSERT_FALSE(bad);
  ASSERT_NE(bad.error().Find<CaseUnusableError>(), nullptr);
  EXPECT_FALSE(bad.error().Find<CaseUnusableError>()->ambiguous);
  EXPECT_NE(bad.error().Message().find("m-pay.override.json)"), std::string::npos)
      << bad.error().Message();
  EXPECT_FALSE(h.MocksEnabled());  // a failed change leaves the switch

  const std::string longest = std::string(127, 'x') + "ж";
  EXPECT_NE(h.SelectCase(base::Context::Background(), longest).error().Find<CaseNotFoundError>(),
            nullptr);
  EXPECT_TRUE(
      h.SelectCase(base::Context::Background(), longest + "x").error().Is(mocks::kCaseNameLong));
  h.ClearCase();
  EXPECT_TRUE(h.MocksEnabled());
}

TEST_F(HeadlessTest, ServingLeavesTheWorkspaceAsItWas) {
  std::filesystem::remove_all(shop_.root() / "mocks");
  auto opened = Open("Payment OK");
  ASSERT_TRUE(opened) << opened.error().Message();
  EXPECT_TRUE((*opened)->Status().proxy.empty());
  ASSERT_TRUE((*opened)->Start(base::Context::Background()));
  EXPECT_FALSE((*opened)->Status().proxy.empty());
  ASSERT_TRUE((*opened)->Stop(base::Context::Background()));
  EXPECT_FALSE(std::filesystem::exists(shop_.root() / "mocks"));
  EXPECT_FALSE(std::filesystem::exists(shop_.root() / ".varnholt/workspace.db"));
  EXPECT_FALSE(std::filesystem::exists(shop_.root() / ".varnholt/workspace.lock"));
}

// A body file name the reader won't take: the mock still answers, without a body, and the
// runner's report says why.
TEST_F(HeadlessTest, AMockWithARefusedBodyFileAnswersEmptyAndIsReported) {
  shop_.Write("x.body.json", "outside");
  shop_.Write(
      "mocks/order.mock.json",
      R"({"id":"m-order","name":"Order","enabled":true,"match":{"method":"GET","host":"api.shop.test","path":"/order"},"response":{"status":200,"bodyFile":"../x.body.json"}})");
  auto opened = Open();
  ASSERT_TRUE(opened) << opened.error().Message();
  Headless& h = **opened;
  ASSERT_TRUE(h.Start(base::Context::Background()));
  auto answer = dravo::testing::Shell("curl -s -w ' %{http_code}' -x http://" + h.ProxyAddress() +
                                      " http://api.shop.test/order");
  EXPECT_EQ(answer.output, " 200");
  std::vector<std::string> warnings;
  for (const auto& w : h.Status().warnings) warnings.push_back(w.path + ": " + w.message);
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          (shop_.root() / "mocks/order.mock.json").string() +
                          ": body file “../x.body.json” isn’t allowed: expected the name of a file "
                          "next to the rule file"}));
  EXPECT_TRUE(h.Stop(base::Context::Background()));
}

TEST_F(HeadlessTest, ABusyPortIsNamedAsTheOptionsGaveIt) {
  dravo::testing::LoopbackListener holder;
  auto opened = Open({}, holder.Port());
  ASSERT_TRUE(opened) << opened.error().Message();
  auto started = (*opened)->Start(base::Context::Background());
  ASSERT_FALSE(started);
  const auto* busy = started.error().Find<PortBusyError>();
  ASSERT_NE(busy, nullptr) << started.error().Message();
  EXPECT_EQ(busy->address, "127.0.0.1:" + std::to_string(holder.Port()));
  EXPECT_TRUE(AddressInUse(started.error()));
  EXPECT_TRUE((*opened)->Status().proxy.empty());
  EXPECT_EQ((*opened)->Status().inflight, 0);
  EXPECT_TRUE((*opened)->Stop(base::Context::Background()));
}

}  // namespace
}  // namespace dravo::dravomocks

namespace dravo::dravomocks {
namespace {

TEST_F(HeadlessTest, TheProxyAnswersFromTheMocksAndCountsWhatItServed) {
  auto subsystems = std::make_shared<app::Subsystems>();
  subsystems->session_mocks = [](const app::SessionMocksDeps&) {
    return std::make_unique<PayMocks>();
  };
  auto opened = Open({}, 0, subsystems);
  ASSERT_TRUE(opened) << opened.error().Message();
  Headless& h = **opened;
  ASSERT_TRUE(h.Start(base::Context::Background()));
  auto get = [&] {
    return dravo::testing::Shell("curl -s -o /dev/null -w '%{http_code}' -x http://" +
                                 h.ProxyAddress() + " http://api.shop.test/pay")
        .output;
  };
  EXPECT_EQ(get(), "201");
  ASSERT_TRUE(h.SelectCase(base::Context::Background(), "Refund"));
  EXPECT_EQ(get(), "402");
  EXPECT_EQ(get(), "402");
  h.SetMocks(false);  // the request goes to the real server, which the name doesn't have
  EXPECT_NE(get(), "402");

  // The proxy counts an exchange once it has ended, which can be just after curl has its answer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (h.Report().status.total < 4 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const HeadlessReport report = h.Report();
  EXPECT_EQ(report.status.total, 4);
  EXPECT_EQ(report.status.mocked, 3);
  EXPECT_FALSE(report.status.mocks);
  EXPECT_FALSE(report.status.active_case);  // switching mocks clears the case
  ASSERT_EQ(report.hits.size(), 2u);
  EXPECT_EQ(report.hits[0].case_id, "");
  EXPECT_EQ(report.hits[0].count, 1);
  EXPECT_EQ(report.hits[1].case_id, "c-refund");
  EXPECT_EQ(report.hits[1].case_name, "Refund");
  EXPECT_EQ(report.hits[1].count, 2);
  EXPECT_TRUE(h.Stop(base::Context::Background()));
}

}  // namespace
}  // namespace dravo::dravomocks
