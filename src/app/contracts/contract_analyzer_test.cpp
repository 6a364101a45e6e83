/*
 * Checks which responses get a contract key, how embedded JSON is counted, and what a running
 * analyzer stores and announces. The tests that start the worker share one pattern: they offer
 * records to its queue, then wait for an announcement, or poll a table where none is due, because
 * the work happens on another thread. How records fall into batches depends on timing, so the
 * waits look across all announcements and not for a fixed number of them. In these tests Stop
 * comes before the final table checks.
 */
#include "app/contracts/contract_analyzer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/contracts/analyzer_fixture_test.h"
#include "app/contracts/contract_key.h"
#include "app/contracts/test_support.h"
#include "platform/storage/bodyfiles/store.h"
#include "platform/storage/sqlite/contract_repository.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "testing/command.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

const base::Context kBackground;
// Starts from an exchange that has a key and changes one condition at a time. The two answers are
// separate: a mocked response or one with status 0 has no key but is still scanned for embedded
// JSON, while an empty body, a text body, a client or uptime origin, or an exchange that did not
// complete rules out both.
TEST(ContractKeyTest, OnlyUntouchedCompletedProxyJSONResponsesHaveAKey) {
  const traffic::Exchange base = JSONExchange(R"({"id":7})");
  auto key = ContractKeyOf(base);
  ASSERT_TRUE(key);
  // Host with port, method, path template and status together make the key, so a 200 and a 404
  // from the same path belong to different contracts.
  EXPECT_EQ(*key, contract::Key::Of("api.test:8080", "GET", "/users/{id}", 200));

  struct Case {
    std::string name;
    std::function<void(traffic::Exchange&)> change;
    bool scanned;  // queued for its embedded JSON alone
  };
  const std::vector<Case> cases = {
      {"mock", [](traffic::Exchange& e) { e.mock.id = "m1"; }, true},
      {"chaos", [](traffic::Exchange& e) { e.chaos.rule_id = "r1"; }, true},
      {"upstream", [](traffic::Exchange& e) { e.upstream = e.response; }, true},
      {"breakpoint", [](traffic::Exchange& e) { e.intervention = traffic::kInterventionPaused; },
       true},
      {"status 0", [](traffic::Exchange& e) { e.response->status_code = 0; }, true},
      {"empty body", [](traffic::Exchange& e) { e.response->body.size = 0; }, false},
      {"text body",
       [](traffic::Exchange& e) { e.response->body.media_type.kind = traffic::kKindText; }, false},
      {"client", [](traffic::Exchange& e) { e.origin = traffic::kOriginClient; }, false},
      {"uptime", [](traffic::Exchange& e) { e.origin = traffic::kOriginUptime; }, false},
      {"pending", [](traffic::Exchange& e) { e.state = traffic::kStatePending; }, false},
      {"failed", [](traffic::Exchange& e) { e.state = traffic::kStateFailed; }, false},
      {"no response", [](traffic::Exchange& e) { e.response.reset(); }, false},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps the changes from adding up.
    traffic::Exchange e = base;
    c.change(e);
    EXPECT_FALSE(ContractKeyOf(e)) << c.name;
    EXPECT_EQ(ScansEmbeddedJSON(e), c.scanned) << c.name;
  }
}

// Five of the seven fields count: a, b, d, e and t\~x. b~c lies inside the JSON that b carries,
// whereas the escaped tilde in t\~x is part of the name, and plain is an ordinary string. The list
// of paths stops after a, b and d, but the total goes on counting.
TEST(ContractKeyTest, EmbeddedJSONMarkCountsCarriersOutsideEmbeddedJSON) {
  std::vector<contract::Field> fields;
  for (std::string path : {"a", "b", "b~c", "d", "e", R"(t\~x)", "plain"}) {
    contract::Field f;
    f.path = path;
    f.types = path == "plain" ? contract::kString : contract::kJson;
    fields.push_back(f);
  }
  auto mark = LiveContractAnalyzer::EmbeddedJSONMarkOf(traffic::ID("x"), fields);
  EXPECT_EQ(mark.json.total, 5);
  EXPECT_THAT(mark.json.paths, ::testing::ElementsAre("a", "b", "d"));
}

class ContractAnalyzerTest : public AnalyzerFixture {};

TEST_F(ContractAnalyzerTest, FormsAtTheThirdAnswerAndMarksTheOneThatDiffers) {
  auto analyzer = Make();
  analyzer->Start(kBackground);
  const std::string body = R"({"id":7,"name":"x"})";
  auto first = Record({JSONExchange(body), JSONExchange(body), JSONExchange(body)});
  analyzer->Offer(first);
  // The same records again, as a second delivery: queued once.
  analyzer->Offer(first);
  ASSERT_TRUE(announced_.WaitFor([](const auto& all) { return Contracts(all) >= 1; }));
  auto differing = Record({JSONExchange(R"({"id":"7","name":"x"})")});
  analyzer->Offer(differing);
  // Looks for marks, because a count of one contract was already reached by the earlier wait and
  // would return at once.
  ASSERT_TRUE(announced_.WaitFor([](const auto& all) {
    for (const auto& c : all) {
      if (!c.marks.empty()) return true;
    }
    return false;
  }));
  analyzer->Stop();

  // Four responses and not seven: the three records offered twice count once. The differing
  // response is counted too, and the model version is still 1 after it.
  EXPECT_EQ(Sql("SELECT host, method, template, status, responses, model_version, formed_at > 0 "
                "FROM contracts;"),
            "api.test:8080|GET|/users/{id}|200|4|1|1");
  EXPECT_EQ(Sql("SELECT count(*) FROM contract_events;"), "1");
  // Types are stored as numbers here; read against the diff below, 8 is number and 4 is string,
  // the change of id from 7 to "7".
  EXPECT_EQ(Sql("SELECT path, kind, was, now FROM contract_changes;"), "id|type|8|4");
  const std::string id = differing[0].exchange.id.String();
  EXPECT_EQ(Sql("SELECT contract_drift, contract_diff, contract_checked FROM exchanges WHERE id = "
                "'" +
                id + "';"),
            R"(1|[{"path":"id","kind":"type","was":["number"],"now":["string"]}]|1)");
  EXPECT_EQ(Sql("SELECT count(*) FROM exchanges WHERE contract_checked = 1;"), "4");
  // The announced mark is the stored one, with its event.
  ContractChange last;
  for (const auto& c : announced_.All()) {
    if (!c.marks.empty()) last = c;
  }
  ASSERT_EQ(last.marks.size(), 1u);
  EXPECT_EQ(last.marks[0].exchange, id);
  EXPECT_GT(last.marks[0].event_id, 0);
  // A formed contract is announced with the fields the batch touched.
  ASSERT_EQ(last.contracts.size(), 1u);
  EXPECT_EQ(last.contracts[0].responses, 4);
}

// No worker empties the queue, so the numbers are exact: of 512 + 201 = 713 records the first 512
// fit and 201 are skipped.
TEST_F(ContractAnalyzerTest, AFullQueueCountsAndLogsEveryHundredthSkip) {
  auto analyzer = Make();
  std::vector<traffic::Record> records;
  for (std::size_t i = 0; i < LiveContractAnalyzer::kQueue + 201; ++i) {
    traffic::Record r;
    r.exchange = JSONExchange("{}");
    records.push_back(std::move(r));
  }
  // Not started: the queue fills and stays full.
  analyzer->Offer(records);
  EXPECT_EQ(analyzer->Skipped(), 201);
  EXPECT_TRUE(analyzer->Busy());
  // A skipped exchange is forgotten, so a later delivery may be queued.
  analyzer->Offer({records.back()});
  // Were the id still remembered, the record would be passed over as a repeat and the count would
  // stay at 201. Instead it meets the full queue again.
  EXPECT_EQ(analyzer->Skipped(), 202);
  // Skips 1, 101 and 201 are logged.
  const std::string log = Log();
  std::size_t lines = 0;
  for (std::size_t at = log.find("queue overflowed"); at != std::string::npos;
       at = log.find("queue overflowed", at + 1)) {
    ++lines;
  }
  // Skip 202 has happened by now and adds no line.
  EXPECT_EQ(lines, 3u);
  EXPECT_THAT(log, HasSubstr("201"));
  // The back-fill is woken.
  EXPECT_TRUE(analyzer->WaitLagged(kBackground.WithTimeout(10s)));
}

TEST_F(ContractAnalyzerTest, HeldKeysAndCheckedResponsesAreNotObservedAgain) {
  auto analyzer = Make();
  analyzer->Start(kBackground);
  const std::string body = R"({"data":"{\"a\":1}"})";
  auto batch = Record({JSONExchange(body), JSONExchange(body)});
  // The hold has to precede the offer, as the worker is already running and could otherwise
  // observe both responses first. It stops the learning only; embedded JSON is still scanned and
  // stored.
  analyzer->Hold({*ContractKeyOf(batch[0].exchange)});
  analyzer->Offer(batch);
  // Only embedded JSON is announced: nothing was observed. The worker may take the two in one
  // batch or in two.
  ASSERT_TRUE(announced_.WaitFor([](const auto& all) {
    std::size_t marks = 0;
    for (const auto& c : all) marks += c.embedded_json.size();
    return marks >= 2;
  }));
  EXPECT_EQ(Contracts(announced_.All()), 0u);
  EXPECT_EQ(Sql("SELECT count(*) FROM contracts;"), "0");
  EXPECT_EQ(Sql("SELECT group_concat(embedded_json) FROM exchanges;"), "1,1");

  // Released: a response already flagged as checked is still skipped, a new one observed.
  analyzer->Release();
  // Set by hand because the held batch was never observed. The flag must be in the table before
  // the record is offered again.
  Sql("UPDATE exchanges SET contract_checked = 1 WHERE id = '" + batch[0].exchange.id.String() +
      "';");
  auto again = Record({JSONExchange(body)});
  std::vector<traffic::Record> offered = {batch[0], again[0]};
  analyzer->Offer(offered);
  ASSERT_TRUE(announced_.WaitFor([](const auto& all) { return Contracts(all) >= 1; }));
  analyzer->Stop();
  // Only again[0] was counted; 2 would mean the flagged response was observed as well. One
  // response is enough for a contract row, though not for a formed contract.
  EXPECT_EQ(Sql("SELECT responses FROM contracts;"), "1");
}

TEST_F(ContractAnalyzerTest, SecretValuesNeverReachTheStoredExamples) {
  auto analyzer = Make();
  // Registered before the start, so no batch is read without the value.
  analyzer->MaskSecrets({"s3cr3t-token-value"});
  analyzer->Start(kBackground);
  const std::string body = R"({"token":"s3cr3t-token-value","n":1})";
  analyzer->Offer(Record({JSONExchange(body), JSONExchange(body), JSONExchange(body)}));
  ASSERT_TRUE(announced_.WaitFor([](const auto& all) { return Contracts(all) >= 1; }));
  analyzer->Stop();
  EXPECT_EQ(Sql("SELECT count(*) FROM contract_field_types WHERE example LIKE '%s3cr3t%';"), "0");
  // Shows that the field itself was learned; otherwise the zero above would also hold if nothing
  // had been stored.
  EXPECT_EQ(Sql("SELECT count(*) FROM contract_field_types WHERE path = 'token';"), "1");
}

TEST_F(ContractAnalyzerTest, UnreadableBodiesWriteNoContractsAndAnnounceNothing) {
  auto analyzer = Make();
  auto batch = Record({JSONExchange("{not json"), JSONExchange("[1,")});
  // Offered before the start: the queue keeps the records until the worker runs.
  analyzer->Offer(batch);
  analyzer->Start(kBackground);
  // Each response is still recorded as scanned, with a count of 0.
  const std::string scanned = "SELECT count(*) FROM exchanges WHERE embedded_json_version > 0;";
  // No announcement is due, so the table is polled instead, with up to 6000 pauses of 10 ms, about
  // a minute in all.
  for (int i = 0; i < 6000 && Sql(scanned) != "2"; ++i) base::SleepFor(kBackground, 10ms);
  analyzer->Stop();
  // Repeats the loop's condition, so that running out of tries fails the test here.
  EXPECT_EQ(Sql(scanned), "2");
  EXPECT_TRUE(announced_.All().empty());
  EXPECT_EQ(Sql("SELECT count(*) FROM contracts;"), "0");

  // Stopping twice, or without a start, returns at once.
  analyzer->Stop();
  Make()->Stop();
}

}  // namespace
}  // namespace dravo::app
