// The conversion of first-format monitoring history, from a workspace made at schema step 26.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_test_support.h"
#include "platform/storage/sqlite/migrate.h"
#include "platform/storage/sqlite/test_support.h"

namespace dravo::sqlite {
namespace {

using testing::kBackground;
using testing::Sqlite3;
using testing::StepsUpTo;
using testing::TempDir;

std::string Fixture(std::string_view name) {
  const char* source = std::getenv("DRAVO_SOURCE_DIR");
  const auto path = std::filesystem::path(source ? source : ".") / "src" / "platform" / "storage" /
                    "sqlite" / "testdata" / name;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class MonitoringMigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto options = DefaultOptions(path_);
    options.migrate = false;
    auto db = Database::Open(kBackground, options);
    ASSERT_TRUE(db) << db.error().Message();
    ASSERT_TRUE(db->Migrate(kBackground, StepsUpTo(26)));
    const auto fixture = Fixture("monitoring_history_0026.sql");
    ASSERT_FALSE(fixture.empty()) << "testdata/monitoring_history_0026.sql";
    int status = 0;
    const auto out = Sqlite3(path_, fixture, &status);
    ASSERT_EQ(status, 0) << out;
    auto migrated = db->Migrate(kBackground);
    ASSERT_TRUE(migrated) << migrated.error().Message();
  }

  std::string Sql(std::string_view query) { return Sqlite3(path_, std::string(query) + "\n"); }

  TempDir dir_;
  std::string path_ = dir_.File("workspace.db");
};

TEST_F(MonitoringMigrationTest, BeatsBecomeChecks) {
  EXPECT_EQ(Sql("SELECT \"key\", monitor_id FROM monitor_keys ORDER BY 1;"),
            "1|health\n2|health~staging\n");
  EXPECT_EQ(Sql("SELECT term, kind, value FROM monitor_terms;"), "1|1|203.0.113.7:443\n");
  // at, status, code, timings, cause, remarks, server, size, manual, keep, exchange.
  EXPECT_EQ(Sql("SELECT at, status, code, total, dns, connect, tls, ttfb, cause, remarks, server, "
                "size, manual, keep, exchange FROM monitor_checks WHERE monitor = 1 ORDER BY at;"),
            "1709632800000|1|200|123|13|25|38|100|0|0|0|0|0|0|\n"
            "1709632860000|4|0|300|0|0|0|0|5|0|0|0|0|1|ex-tls\n"
            "1709632920000|3|0|50|0|0|0|0|6|0|0|0|0|0|\n"
            "1709632980000|4|503|400|0|0|0|0|2|0|1|118|1|1|ex-503\n"
            "1709633040000|1|200|9000|0|0|0|0|0|5|0|0|0|2|\n"
            "1709633100000|4|404|150|0|0|0|0|3|0|0|0|0|0|\n");
  EXPECT_EQ(Sql("SELECT group_concat(cause || ':' || status, ' ') FROM (SELECT cause, status "
                "FROM monitor_checks WHERE monitor = 2 ORDER BY at);"),
            "1:4 8:4 9:4 3:4 7:4 9:4 8:3 0:5\n");
  // The change list stays with up and down checks alike; only the up one is remarked.
  EXPECT_EQ(
      Sql("SELECT remarks, shape_total, shape_paths FROM monitor_checks WHERE "
          "shape_total > 0 ORDER BY at;"),
      "5|2|[{\"path\":\"$.id\",\"kind\":\"type\",\"was\":[\"number\"],\"now\":[\"string\"]}]\n"
      "0|1|[{\"path\":\"$.name\",\"kind\":\"missing\",\"was\":[\"string\"],\"now\":[]}]\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM monitor_checks WHERE shape_total = 0 AND shape_paths <> '';"),
            "0\n");
  EXPECT_EQ(Sql("SELECT phrase, text FROM monitor_checks WHERE at = 1709632980000;"),
            "{\"key\":\"domain.uptime.fail.status\",\"args\":{\"code\":503}}|status 503\n");
  EXPECT_EQ(Sql("SELECT group_concat(id) FROM (SELECT id FROM exchanges WHERE retained = 1 ORDER "
                "BY sequence);"),
            "ex-tls,ex-503\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM monitor_checks WHERE chain IS NOT NULL;"), "0\n");
}

TEST_F(MonitoringMigrationTest, RollupsAreRebuiltAroundTheOldCounters) {
  // The first format's counters stay; the new ones come from the checks.
  EXPECT_EQ(Sql("SELECT checks, up, down, total_ms_sum, total_ms_max, pending, fail_tls, "
                "fail_refused, fail_server_error, fail_client_error, remark_slow, remark_shape, "
                "lat_02, lat_18, fail_denied FROM monitor_hours WHERE monitor_id = 'health';"),
            "6|3|3|1000.0|900.0|1|1|1|1|1|1|1|1|1|0\n");
  EXPECT_EQ(Sql("SELECT checks, down, pending, fail_timeout, fail_not_sent, fail_unknown, "
                "fail_client_error, fail_condition FROM monitor_hours WHERE monitor_id = "
                "'health~staging';"),
            "7|6|1|1|2|2|1|1\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM monitor_days AS d JOIN monitor_hours AS h USING "
                "(monitor_id) WHERE d.day = h.hour - h.hour % 86400000 AND d.checks = h.checks "
                "AND d.pending = h.pending AND d.fail_unknown = h.fail_unknown AND "
                "d.total_ms_max = h.total_ms_max AND d.fail_denied = 0;"),
            "2\n");
  // Server rollups count pending checks too; causes outside 1 to 8 count as unknown.
  EXPECT_EQ(Sql("SELECT monitor, server, checks, fail_server_error, fail_tls, fail_refused, "
                "fail_unknown FROM monitor_server_hours ORDER BY monitor, server;"),
            "1|0|5|0|1|1|0\n1|1|1|1|0|0|0\n2|0|7|0|0|0|2\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM monitor_unstable;"), "0\n");
}

}  // namespace
}  // namespace dravo::sqlite
