#include "app/contracts/contract_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "app/contracts/analyzer_fixture_test.h"
#include "app/contracts/contract_model_refresh.h"
#include "app/contracts/test_support.h"

namespace dravo::app {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

const base::Context kBackground;

// The states checks published.
class Published : public Collected<ContractCheck> {
 public:
  // The last state once the nth check has published its final one.
  ContractCheck Final(int nth = 1) {
    EXPECT_TRUE(WaitFor([&](const std::vector<ContractCheck>& all) {
      return std::count_if(all.begin(), all.end(),
                           [](const ContractCheck& c) { return c.state != kCheckRunning; }) >= nth;
    }));
    auto all = All();
    return all.empty() ? ContractCheck{} : all.back();
  }
};

class ContractHistoryTest : public AnalyzerFixture {
 protected:
  std::unique_ptr<LiveContractHistory> History(
      LiveContractAnalyzer& analyzer, std::function<void(const ContractCheck&)> also = {}) {
    ContractHistoryDeps deps{
        .learning = &analyzer,
        .logger = logger_,
        .checks =
            [this, also](const ContractCheck& c) {
              published_.Add(c);
              if (also) also(c);
            },
        .base = kBackground,
        .store = &*contracts_,
        .fill_templates = [this](const base::Context& ctx,
                                 int limit) { return exchanges_->FillPathTemplates(ctx, limit); }};
    return std::make_unique<LiveContractHistory>(&analyzer, deps);
  }
  // Records n responses of the body, offering those in `offered` to the analyzer and waiting
  // until it has written them.
  std::vector<traffic::Record> RecordBodies(LiveContractAnalyzer& analyzer,
                                            const std::vector<std::string>& bodies,
                                            const std::vector<bool>& offered) {
    std::vector<traffic::Exchange> exchanges;
    for (const auto& b : bodies) exchanges.push_back(JSONExchange(b));
    auto records = Record(exchanges);
    std::vector<traffic::Record> live;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (offered[i]) live.push_back(records[i]);
    }
    if (live.empty()) return records;
    analyzer.Offer(live);
    // The worker may take them in one batch or in several: wait for all.
    const std::string want = std::to_string(live.size());
    for (auto until = std::chrono::steady_clock::now() + 60s;
         Checked() != want && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(Checked(), want);
    return records;
  }
  std::string Checked() {
    return Sql("SELECT count(*) FROM exchanges WHERE contract_checked = 1;");
  }

  Published published_;
  const contract::Node host_{"api.test:8080", "", "", false};
};

TEST_F(ContractHistoryTest, ChecksEveryUncheckedResponseAndFindsTheFirstDrift) {
  auto analyzer = Make();
  analyzer->Start(kBackground);
  auto history = History(*analyzer);
  EXPECT_FALSE(history->Current());
  // More than two pages, none seen by the live analysis; the 200th differs.
  std::vector<std::string> bodies(300, R"({"id":7,"name":"x"})");
  bodies[199] = R"({"id":"7","name":"x"})";
  bodies[249] = R"({"id":7})";
  auto records = RecordBodies(*analyzer, bodies, std::vector<bool>(300, false));
  auto [started, fresh] = history->Start(host_);
  EXPECT_TRUE(fresh);
  EXPECT_EQ(started.state, kCheckRunning);
  ContractCheck done = published_.Final();
  EXPECT_EQ(done.state, kCheckDone);
  EXPECT_EQ(done.done, 300);
  EXPECT_EQ(done.total, 300);
  EXPECT_EQ(done.endpoints, 1);
  ASSERT_TRUE(done.first);
  EXPECT_EQ(done.first->exchange, records[199].exchange.id.String());
  EXPECT_EQ(done.first->key, contract::Key::Of("api.test:8080", "GET", "/users/{id}", 200));
  EXPECT_EQ(Checked(), "300");
  EXPECT_EQ(Sql("SELECT responses FROM contracts;"), "300");
  // Work found: progress first, the final state last.
  auto all = published_.All();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all.front().state, kCheckRunning);
  EXPECT_EQ(history->Current()->state, kCheckDone);

  // Nothing left: done at once, still describing the drifts under the scope.
  auto [again, started_again] = history->Start(host_);
  EXPECT_TRUE(started_again);
  ContractCheck idle = published_.Final(2);
  EXPECT_EQ(published_.All().size(), all.size() + 1);
  EXPECT_EQ(idle.state, kCheckDone);
  EXPECT_EQ(idle.total, 0);
  EXPECT_EQ(idle.endpoints, 1);
  ASSERT_TRUE(idle.first);
  EXPECT_EQ(idle.first->exchange, records[199].exchange.id.String());
  analyzer->Stop();
}

TEST_F(ContractHistoryTest, RebuildsAContractWhoseOlderResponsesWereNeverChecked) {
  auto analyzer = Make();
  analyzer->Start(kBackground);
  // The first response was skipped; the next three formed the contract without it.
  auto records = RecordBodies(
      *analyzer, {R"({"id":7,"extra":1})", R"({"id":7})", R"({"id":7})", R"({"id":7})"},
      {false, true, true, true});
  EXPECT_EQ(Sql("SELECT responses FROM contracts;"), "3");
  auto history = History(*analyzer);
  history->Start(host_);
  ContractCheck done = published_.Final();
  EXPECT_EQ(done.state, kCheckDone);
  EXPECT_EQ(done.done, 4);
  EXPECT_EQ(Sql("SELECT responses FROM contracts;"), "4");
  EXPECT_EQ(Checked(), "4");
  // Learned from all four in order: the field of the first is part of the baseline.
  EXPECT_EQ(Sql("SELECT count(*) FROM contract_fields WHERE path = 'extra';"), "1");
  analyzer->Stop();
}

TEST_F(ContractHistoryTest, ABodyCutAtCaptureIsObservedAndAnUnreadableOneIsLogged) {
  auto analyzer = Make();
  analyzer->Start(kBackground);
  std::vector<traffic::Exchange> exchanges;
  for (int i = 0; i < 3; ++i) exchanges.push_back(JSONExchange(R"({"id":7,"tags":["a","b"]})"));
  exchanges.push_back(JSONExchange(R"({"id":7,"tags":["a",)"));
  exchanges.back().response->truncated = true;
  exchanges.push_back(JSONExchange(R"({"id":7,]})"));
  auto records = Record(exchanges);
  auto history = History(*analyzer);
  history->Start(host_);
  ContractCheck done = published_.Final();
  EXPECT_EQ(done.state, kCheckDone);
  EXPECT_EQ(done.done, 5);
  // The cut one counts as a response; the broken one is checked without being observed.
  EXPECT_EQ(Sql("SELECT responses FROM contracts;"), "4");
  EXPECT_EQ(Checked(), "5");
  analyzer->Stop();
  history->Close();
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("read response body for contract check"));
  EXPECT_THAT(log, HasSubstr(records[4].exchange.id.String()));
  EXPECT_THAT(log, ::testing::Not(HasSubstr(records[3].exchange.id.String())));
}

TEST_F(ContractHistoryTest, StopEndsTheCheckAndOnlyOneRunsAtATime) {
  auto analyzer = Make();
  analyzer->Start(kBackground);
  auto records = RecordBodies(*analyzer, std::vector<std::string>(600, R"({"id":7})"),
                              std::vector<bool>(600, false));
  LiveContractHistory* h = nullptr;
  std::atomic<bool> refused{false};
  auto history = History(*analyzer, [&](const ContractCheck& c) {
    if (c.state != kCheckRunning) return;
    // A second start while one runs gives the running one.
    if (!h->Start({}).second) refused = true;
    h->Stop();
  });
  h = history.get();
  history->Start(host_);
  ContractCheck stopped = published_.Final();
  EXPECT_EQ(stopped.state, kCheckStopped);
  EXPECT_TRUE(stopped.failure.empty());
  EXPECT_TRUE(refused);
  EXPECT_LT(stopped.done, 600);
  history->Close();
  analyzer->Stop();
  EXPECT_THAT(Log(), ::testing::Not(HasSubstr("check contracts in history")));
}

TEST_F(ContractHistoryTest, RepairRebuildsReplayableMixedContractsAndSplitsTheOthers) {
  auto analyzer = Make();
  analyzer->Start(kBackground);
  RecordBodies(*analyzer, {R"({"v":1})", R"({"v":1})", R"({"v":1})"}, {true, true, true});
  // A baseline learned as mixed, from traffic that all sits in the store: rebuilt.
  Sql("UPDATE contract_fields SET types = 12 WHERE path = 'v';");
  auto history = History(*analyzer);
  ASSERT_TRUE(history->Repair(kBackground));
  EXPECT_EQ(Sql("SELECT types FROM contract_fields WHERE path = 'v';"), "8");
  EXPECT_EQ(Sql("SELECT count(*) FROM contract_events;"), "0");

  // With an accepted drift the traffic cannot replay it: split into an open type drift.
  Sql("UPDATE contract_fields SET types = 12 WHERE path = 'v';"
      "INSERT INTO contract_field_types (contract_id, path, type, seen, last_exchange, "
      "last_server, last_seen_at, example) SELECT contract_id, path, 4, 1, 'w', 's', 1, "
      "'\"a\"' FROM contract_fields WHERE path = 'v';"
      "INSERT INTO contract_events (contract_id, server, started_at, accepted_at) SELECT id, "
      "'old', 1, 0 FROM contracts;"
      "INSERT INTO contract_changes (event_id, path, kind, accepted_at) SELECT id, 'gone', "
      "'missing', 5 FROM contract_events;");
  ASSERT_TRUE(history->Repair(kBackground)) << Log();
  EXPECT_EQ(Sql("SELECT types FROM contract_fields WHERE path = 'v';"), "8");
  EXPECT_EQ(Sql("SELECT path, kind, was, now FROM contract_changes WHERE accepted_at = 0;"),
            "v|type|8|12");
  analyzer->Stop();
}

TEST_F(ContractHistoryTest, ModelRefreshBringsOldContractsBack) {
  auto analyzer = Make();
  analyzer->Start(kBackground);
  std::vector<traffic::Exchange> exchanges;
  for (int i = 0; i < 3; ++i) exchanges.push_back(JSONExchange(R"({"meta":"{\"page\":1}"})"));
  analyzer->Offer(Record(exchanges));
  ASSERT_TRUE(announced_.WaitFor([](const auto& all) { return Contracts(all) >= 1; }));
  // As an older build left it: no embedded rows, the model version 0.
  Sql("DELETE FROM contract_fields WHERE path LIKE 'meta~%';"
      "UPDATE contracts SET model_version = 0;");
  LiveContractModelRefresh refresh(analyzer.get(), &*contracts_, logger_);
  refresh.Run(kBackground);
  EXPECT_EQ(Sql("SELECT model_version FROM contracts;"), "1");
  EXPECT_EQ(Sql("SELECT count(*) FROM contract_fields WHERE path LIKE 'meta~%';"), "2");
  // Nothing left to refresh: a second pass says nothing.
  refresh.Run(kBackground);
  analyzer->Stop();
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("old contract models refreshed"));
  EXPECT_EQ(log.find("old contract models refreshed"), log.rfind("old contract models refreshed"));
  EXPECT_THAT(log, HasSubstr("\"refreshed\":1"));
}

}  // namespace
}  // namespace dravo::app
