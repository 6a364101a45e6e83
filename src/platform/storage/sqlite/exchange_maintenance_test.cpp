#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <limits>

#include "domain/traffic/id.h"
#include "platform/storage/sqlite/exchange_codec.h"
#include "platform/storage/sqlite/exchange_test_support.h"

namespace dravo::sqlite {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::kBackground;
using testing::NewExchange;
using testing::Store;
using testing::TempDir;

TEST(FillPathTemplatesTest, FillsTheNewestUnfilledRowsFirst) {
  Store store;
  EXPECT_EQ(store.repo().FillPathTemplates(kBackground, 500).value(), 0);
  std::vector<traffic::Exchange> batch;
  for (int i = 0; i < 700; ++i) batch.push_back(NewExchange("a.example", "/items/42?x=1"));
  store.Save(batch);
  store.Save({NewExchange("a.example", "/kept")});
  store.Sql("UPDATE exchanges SET path_template = '' WHERE sequence <= 700;");

  // A count below 1 would read as no limit to the database; it fills nothing.
  EXPECT_EQ(store.repo().FillPathTemplates(kBackground, -1).value(), 0);
  EXPECT_EQ(store.repo().FillPathTemplates(kBackground, 500).value(), 500);
  EXPECT_EQ(store.Sql("SELECT min(sequence), max(sequence) FROM exchanges WHERE path_template = "
                      "''"),
            "1|200");
  EXPECT_EQ(store.repo().FillPathTemplates(kBackground, 500).value(), 200);
  EXPECT_EQ(store.repo().FillPathTemplates(kBackground, 500).value(), 0);
  EXPECT_EQ(store.Sql("SELECT DISTINCT path_template FROM exchanges ORDER BY 1"),
            "/items/{id}\n/kept");
}

TEST(EmbeddedJSONTest, BacklogHoldsOnlyUnexaminedJSONResponsesOfTheProxy) {
  Store store;
  auto json = [] { return NewExchange("a.example", "/json"); };
  std::vector<traffic::Exchange> batch;
  for (int i = 0; i < 4; ++i) batch.push_back(json());
  auto client = json();
  client.origin = traffic::kOriginClient;
  auto check = json();
  check.origin = traffic::kOriginUptime;
  auto pending = json();
  pending.state = traffic::kStatePending;
  auto failed = json();
  failed.state = traffic::kStateFailed;
  auto html = json();
  html.response->body.media_type.kind = traffic::kKindHTML;
  auto empty = json();
  empty.response->body.size = 0;
  auto examined = json();
  for (auto* e : {&client, &check, &pending, &failed, &html, &empty, &examined}) {
    batch.push_back(*e);
  }
  store.Save(batch);
  ASSERT_TRUE(store.repo().MarkEmbeddedJSON(kBackground, {{examined.id, {0, {}}}}));
  EXPECT_EQ(store.Sql("SELECT embedded_json, embedded_json_paths, embedded_json_version FROM "
                      "exchanges WHERE sequence = 11"),
            "0|[]|1");

  auto sequences = [](const std::vector<traffic::Detail>& details) {
    std::vector<std::int64_t> out;
    for (const auto& d : details) out.push_back(d.sequence);
    return out;
  };
  auto first =
      store.repo().EmbeddedJSONBacklog(kBackground, std::numeric_limits<std::int64_t>::max(), 3);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_THAT(sequences(*first), ElementsAre(4, 3, 2));
  EXPECT_EQ((*first)[0].response_body, R"({"ok":true})");
  auto rest = store.repo().EmbeddedJSONBacklog(kBackground, 2, 3);
  ASSERT_TRUE(rest);
  EXPECT_THAT(sequences(*rest), ElementsAre(1));
  EXPECT_THAT(store.repo().EmbeddedJSONBacklog(kBackground, 100, -1).value(), IsEmpty());

  ASSERT_TRUE(store.repo().MarkEmbeddedJSON(
      kBackground, {{batch[0].id, {2, {"data", "meta.raw"}}}, {traffic::ID("gone"), {1, {"x"}}}}));
  EXPECT_TRUE(store.repo().MarkEmbeddedJSON(kBackground, {}));
  auto marked = store.repo().Get(kBackground, batch[0].id);
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->embedded_json, (traffic::EmbeddedJSON{2, {"data", "meta.raw"}}));
  EXPECT_THAT(
      sequences(store.repo()
                    .EmbeddedJSONBacklog(kBackground, std::numeric_limits<std::int64_t>::max(), 10)
                    .value()),
      ElementsAre(4, 3, 2));
}

traffic::Exchange HeldByChaos(std::int64_t ms) {
  auto e = NewExchange("slow.example", "/held");
  e.state = traffic::kStatePending;
  e.response.reset();
  e.chaos.rule_id = "hang-rule";
  e.chaos.seed = "seed-1";
  e.chaos.sequence = 4;
  traffic::ChaosEffect hang;
  hang.kind = traffic::kEffectNetwork;
  hang.network = traffic::kNetworkHang;
  hang.ms = ms;
  hang.limit_ms = 60000;
  traffic::ChaosEffect delay;
  delay.kind = traffic::kEffectRequestDelay;
  delay.ms = 100;
  e.chaos.effects = {delay, hang};
  return e;
}

TEST(SettleHangsTest, FailsOnlyPendingHangs) {
  Store store;
  EXPECT_EQ(store.repo().SettleHangs(kBackground).value(), 0);
  auto held = HeldByChaos(30000);
  auto untimed = HeldByChaos(0);
  auto pending = NewExchange("a.example", "/pending");
  pending.state = traffic::kStatePending;
  auto finished = HeldByChaos(30000);
  finished.state = traffic::kStateCompleted;
  store.Save({held, untimed, pending, finished});

  EXPECT_EQ(store.repo().SettleHangs(kBackground).value(), 2);
  auto settled = store.repo().Get(kBackground, held.id);
  ASSERT_TRUE(settled) << settled.error().Message();
  EXPECT_EQ(settled->state, traffic::kStateFailed);
  EXPECT_EQ(settled->status_class, traffic::kStatusFailed);
  EXPECT_EQ(settled->failure_stage, "chaos");
  EXPECT_EQ(settled->failure_message.key(), "domain.traffic.chaos.stopped");
  EXPECT_EQ(settled->failure_message.args().at("s"), l10n::Arg(30.0));
  EXPECT_EQ(settled->chaos.seed, "seed-1");
  EXPECT_EQ(settled->chaos.sequence, 4u);
  ASSERT_EQ(settled->chaos.effects.size(), 2u);
  EXPECT_EQ(settled->chaos.effects[1].reason, traffic::kHangStop);
  EXPECT_TRUE(settled->chaos.effects[0].reason.empty());
  EXPECT_EQ(store.repo().Get(kBackground, untimed.id)->failure_message.key(),
            "domain.traffic.chaos.stopped-untimed");
  EXPECT_EQ(store.Sql("SELECT group_concat(state) FROM (SELECT state FROM exchanges WHERE "
                      "sequence IN (3, 4) ORDER BY sequence)"),
            "pending,completed");
  EXPECT_EQ(store.repo().SettleHangs(kBackground).value(), 0);
}

TEST(SettleHangsTest, SettlesWhatAKilledProcessLeftPending) {
  TempDir dir;
  const std::string path = dir.File("workspace.db");
  auto held = HeldByChaos(12000);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The recorder's process: saves the held copy and dies without closing anything.
    auto db = Database::Open(kBackground, DefaultOptions(path));
    if (!db) ::_exit(2);
    ExchangeRepository repo(*db);
    if (!repo.SaveBatch(kBackground, {held})) ::_exit(3);
    ::raise(SIGKILL);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  auto db = Database::Open(kBackground, DefaultOptions(path));
  ASSERT_TRUE(db) << db.error().Message();
  ExchangeRepository repo(*db);
  EXPECT_EQ(repo.SettleHangs(kBackground).value(), 1);
  auto settled = repo.Get(kBackground, held.id);
  ASSERT_TRUE(settled) << settled.error().Message();
  EXPECT_EQ(settled->state, traffic::kStateFailed);
  EXPECT_EQ(settled->failure_message.key(), "domain.traffic.chaos.stopped");
}

}  // namespace
}  // namespace dravo::sqlite
