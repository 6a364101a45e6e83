#include "app/contracts/contract_reports.h"

#include <gtest/gtest.h>

#include "app/contracts/test_support.h"
#include "domain/contract/errors.h"
#include "domain/contract/path.h"
#include "l10n/lang.h"
#include "platform/storage/bodyfiles/store.h"
#include "platform/storage/sqlite/contract_repository.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

const base::Context kBackground;

class ContractReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = l10n::Current();
    l10n::Set("en");
    auto db =
        sqlite::Database::Open(kBackground, sqlite::DefaultOptions(dir_.File("workspace.db")));
    ASSERT_TRUE(db) << db.error().Message();
    db_.emplace(std::move(*db));
    exchanges_.emplace(*db_);
    contracts_.emplace(*db_);
  }
  void TearDown() override { l10n::Set(previous_); }

  ContractReports Reports() {
    return ContractReports(
        {.contracts = &*contracts_,
         .exchanges = &*exchanges_,
         .open = [this](const BodySource& s) { return OpenBody(bodies_, s); },
         .hosts = HostCases({.cache = &hosts_, .source = &*contracts_, .contracts = &*contracts_}),
         .product = "Varnholt Dravo",
         .version = "1.2.3",
         .unavailable = contract::kContractNotFound});
  }

  // Records the answers and observes them into their contract, as the live analysis does.
  void Observe(const std::vector<traffic::Exchange>& answers) {
    ASSERT_TRUE(exchanges_->SaveBatch(kBackground, answers));
    const auto key = contract::KeyOf(answers[0]);
    std::vector<std::string> ids;
    for (const auto& a : answers) ids.push_back(a.id.String());
    auto done =
        contracts_->Update(kBackground, {key}, ids, [&](std::vector<contract::Contract> cs) {
          for (const auto& a : answers) {
            auto shape = contract::Parse(a.response->body.inline_bytes);
            EXPECT_TRUE(shape);
            (void)cs[0].Observe({a.id.String(), a.started_at, a.server.address, *shape});
          }
          return cs;
        });
    ASSERT_TRUE(done) << done.error().Message();
    hosts_.Reset();
  }

  std::int64_t OnlyEvent() {
    auto evidence = contracts_->NodeContracts(kBackground, {"api.test:8080", "/users", "", false});
    EXPECT_TRUE(evidence && evidence->size() == 1);
    return evidence->front().events.at(0).id;
  }

  testing::TempDir dir_;
  std::optional<sqlite::Database> db_;
  std::optional<sqlite::ExchangeRepository> exchanges_;
  std::optional<sqlite::ContractRepository> contracts_;
  bodyfiles::Store bodies_{dir_.path() / "bodies"};
  ContractHosts hosts_;
  std::string previous_;
};

TEST_F(ContractReportsTest, AChangeWhoseFirstExchangeAfterWasRemovedStillReports) {
  traffic::Exchange changed = JSONExchange(R"({"id":"MARKER-VALUE"})");
  Observe({JSONExchange(R"({"id":1})"), JSONExchange(R"({"id":2})"), JSONExchange(R"({"id":3})"),
           changed});
  const std::int64_t event = OnlyEvent();

  auto report = Reports().ContractReport(kBackground, event, false, base::Now());
  ASSERT_TRUE(report) << report.error().Message();
  EXPECT_EQ(report->key.path_template, "/users/{id}");
  EXPECT_NE(report->html.find("MARKER-VALUE"), std::string::npos);
  EXPECT_NE(report->html.find("class=\"ln hl\""), std::string::npos);

  auto hidden = Reports().ContractReport(kBackground, event, true, base::Now());
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->html.find("MARKER-VALUE"), std::string::npos);

  ASSERT_TRUE(exchanges_->Delete(kBackground, {changed.id}, traffic::kOriginProxy));
  report = Reports().ContractReport(kBackground, event, false, base::Now());
  ASSERT_TRUE(report) << report.error().Message();
  EXPECT_NE(report->html.find("The exchange was removed by cleanup."), std::string::npos);

  EXPECT_EQ(Reports().ContractReport(kBackground, event + 100, false, base::Now()).error(),
            contract::kEventNotFound);
}

TEST_F(ContractReportsTest, SightingsOfPresentRemovedCutAndNonJSONExchanges) {
  traffic::Exchange whole = JSONExchange(R"({"id":1,"name":"a"})");
  traffic::Exchange cut = JSONExchange(R"({"id":1,"tags":[)");
  cut.response->truncated = true;
  traffic::Exchange text = JSONExchange("not json");
  ASSERT_TRUE(exchanges_->SaveBatch(kBackground, {whole, cut, text}));
  auto reports = Reports();
  const auto marked = contract::MarkedPaths({"name"});
  const base::Time at = base::FromUnixMillis(1'700'000'000'000);

  auto seen = reports.Sighting(kBackground, whole.id.String(), at, marked, "s", false);
  ASSERT_TRUE(seen) << seen.error().Message();
  EXPECT_TRUE(seen->exists);
  EXPECT_GT(seen->sequence, 0);
  EXPECT_FALSE(seen->excerpt.cut);
  EXPECT_EQ(seen->excerpt.marked, 1);

  // Without values the body is not read, yet the card still has its number.
  auto hidden = reports.Sighting(kBackground, whole.id.String(), at, marked, "s", true);
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->sequence, seen->sequence);
  EXPECT_TRUE(hidden->excerpt.lines.empty());

  auto truncated = reports.Sighting(kBackground, cut.id.String(), at, marked, "s", false);
  ASSERT_TRUE(truncated) << truncated.error().Message();
  EXPECT_TRUE(truncated->excerpt.cut);

  auto plain = reports.Sighting(kBackground, text.id.String(), at, marked, "s", false);
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_TRUE(plain->excerpt.lines.empty());
  EXPECT_TRUE(plain->excerpt.cut);

  auto gone = reports.Sighting(kBackground, "no-such", at, marked, "s", false);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->exists);
  EXPECT_EQ(gone->server, "s");

  // A contract that never matched asks no store.
  ContractReports storeless(ContractReportsDeps{});
  auto never =
      storeless.LastSighting(kBackground, marked, false, {.exchange = "", .at = at, .server = ""});
  ASSERT_TRUE(never);
  EXPECT_EQ(never->at, at);
  EXPECT_TRUE(never->exchange.empty());
}

TEST_F(ContractReportsTest, HostReportsNeedBothContractsFormed) {
  auto on = [](std::string host, std::string body) {
    traffic::Exchange e = JSONExchange(std::move(body));
    e.request.url->host = std::move(host);
    return e;
  };
  Observe({on("a.test", R"({"id":1})"), on("a.test", R"({"id":2})"), on("a.test", R"({"id":3})")});
  Observe({on("b.test", R"({"id":"x"})"), on("b.test", R"({"id":"y"})")});
  const contract::Key key = contract::KeyOf(on("a.test", "{}"));
  EXPECT_EQ(Reports().HostDiffReport(kBackground, "b.test", false, base::Now(), key).error(),
            contract::kContractNotFound);

  Observe({on("b.test", R"({"id":"z"})")});
  auto diff = Reports().HostDiffReport(kBackground, "b.test", false, base::Now(), key);
  ASSERT_TRUE(diff) << diff.error().Message();
  EXPECT_NE(diff->html.find("1 field differs between"), std::string::npos);
  auto both = Reports().HostComparisonReport(kBackground, "a.test", "b.test", true, base::Now());
  ASSERT_TRUE(both) << both.error().Message();
  EXPECT_NE(both->find("Respond differently: 1 of 1 shared endpoint."), std::string::npos);
}

}  // namespace
}  // namespace dravo::app
