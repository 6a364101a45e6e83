#include "platform/storage/sqlite/monitoring_shapes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_test_support.h"
#include "platform/storage/sqlite/monitoring.h"

namespace dravo::sqlite {
namespace {

using testing::kBackground;

constexpr std::int64_t kT0 = 1'709'632'800'000;

contract::Reference NewReference(std::string url) {
  contract::Reference r;
  r.method = "GET";
  r.url = std::move(url);
  r.version = 1;
  r.responses = 3;
  r.baseline.fields.push_back(contract::Field{});
  r.baseline.fields.back().path = "$.id";
  r.pending_signature = "9f2a";
  r.kept = {"9f2a"};
  return r;
}

class MonitoringShapesTest : public ::testing::Test {
 protected:
  void Save(std::int64_t at, std::string_view status, int shape_total,
            std::vector<uptime::ShapePath> paths = {}, std::string exchange = "") {
    uptime::Beat beat;
    beat.monitor_id = target_;
    beat.at = base::FromUnixMillis(at);
    beat.status = std::string(status);
    beat.shape.total = shape_total;
    beat.shape.paths = std::move(paths);
    beat.exchange_id = std::move(exchange);
    auto saved = repo_.SaveBeat(kBackground, beat);
    ASSERT_TRUE(saved) << saved.error().Message();
  }

  testing::Store store_;
  MonitoringRepository repo_{store_.db()};
  uptime::TargetID target_{"api"};
};

TEST_F(MonitoringShapesTest, ReferencesAreWrittenOnceASingleTypeAndUnreadableRowsLeftOut) {
  auto first = NewReference("https://api.example/v1");
  ASSERT_TRUE(repo_.SaveReference(kBackground, target_, first));
  EXPECT_EQ(store_.Sql("SELECT formed_at, kept, single_type, model_version FROM monitor_shapes"),
            "0|[\"9f2a\"]|1|1");
  auto second = NewReference("https://api.example/v2");
  second.formed_at = base::FromUnixMillis(kT0);
  ASSERT_TRUE(repo_.SaveReference(kBackground, target_, second));

  // Rows written before single types, one of them unreadable.
  ASSERT_TRUE(store_.db().Exec(kBackground,
                               "INSERT INTO monitor_shapes (monitor_id, method, url) VALUES "
                               "('old', 'GET', '/'), ('broken', 'GET', '/')"));
  ASSERT_TRUE(store_.db().Exec(kBackground,
                               "UPDATE monitor_shapes SET baseline = 'not json' WHERE monitor_id "
                               "= 'broken'"));
  auto all = repo_.References(kBackground);
  ASSERT_TRUE(all) << all.error().Message();
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ(all->at(target_), second);
  EXPECT_TRUE(base::IsZero(all->at(uptime::TargetID("old")).formed_at));
  auto unsettled = repo_.UnsettledReferences(kBackground);
  ASSERT_TRUE(unsettled);
  ASSERT_EQ(unsettled->size(), 1u);
  EXPECT_EQ(unsettled->begin()->first, uptime::TargetID("old"));

  ASSERT_TRUE(repo_.SettleReferences(kBackground, {{uptime::TargetID("old"), first}}));
  EXPECT_EQ(repo_.UnsettledReferences(kBackground)->size(), 0u);
  EXPECT_EQ(store_.Int("SELECT count(*) FROM monitor_shapes"), 3);
}

TEST_F(MonitoringShapesTest, AcceptingMarksChangesOnceAndEvidenceComesFromGoodChecks) {
  const std::vector<uptime::ShapePath> three = {{"$.a", "added", {}, {"string"}},
                                                {"$.b", "missing", {"number"}, {}},
                                                {"$.c", "type", {}, {}}};
  Save(kT0, uptime::kStatusDegraded, 5, three, "ex-1");
  Save(kT0 + 1000, uptime::kStatusUp, 0, {}, "ex-2");
  ASSERT_TRUE(repo_.AcceptReference(kBackground, target_, base::FromUnixMillis(kT0 + 5000),
                                    NewReference("/v1")));
  Save(kT0 + 2000, uptime::kStatusUp, 1, {{"$.d", "null", {"string"}, {"string", "null"}}}, "ex-3");
  Save(kT0 + 3000, uptime::kStatusDown, 0, {}, "ex-4");
  ASSERT_TRUE(repo_.AcceptReference(kBackground, target_, base::FromUnixMillis(kT0 + 9000),
                                    NewReference("/v1")));
  EXPECT_EQ(store_.Sql("SELECT group_concat(shape_accepted) FROM (SELECT shape_accepted FROM "
                       "monitor_checks ORDER BY at)"),
            fmt::format("{},0,{},0", kT0 + 5000, kT0 + 9000));
  EXPECT_EQ(store_.Sql("SELECT shape_paths FROM monitor_checks WHERE at = " + std::to_string(kT0)),
            R"([{"path":"$.a","kind":"added","was":[],"now":["string"]},)"
            R"({"path":"$.b","kind":"missing","was":["number"],"now":[]},)"
            R"({"path":"$.c","kind":"type","was":[],"now":[]}])");

  auto evidence = repo_.ShapeEvidence(kBackground, target_, 2);
  ASSERT_TRUE(evidence) << evidence.error().Message();
  EXPECT_EQ(evidence->accepted, (std::vector<std::string>{"$.a", "$.b", "$.c", "$.d"}));
  EXPECT_TRUE(evidence->truncated);
  EXPECT_EQ(evidence->exchanges, (std::vector<std::string>{"ex-2", "ex-3"}));

  auto none = repo_.ShapeEvidence(kBackground, uptime::TargetID("unknown"), 2);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->accepted.empty() && none->exchanges.empty());
  EXPECT_TRUE(DecodeShapePaths("not json").empty());
}

}  // namespace
}  // namespace dravo::sqlite
