#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_spill.h"
#include "platform/storage/sqlite/monitoring_test_support.h"

namespace dravo::sqlite {
namespace {

using std::chrono::microseconds;
using testing::kBackground;
using testing::kT0;
using testing::NewBeat;

class MonitoringReadTest : public testing::MonitoringFixture {
 protected:
  std::vector<uptime::Beat> Recent(std::string_view target, std::int64_t before, int limit) {
    auto beats = repo_.Recent(kBackground, uptime::TargetID(target), before, limit);
    EXPECT_TRUE(beats) << beats.error().Message();
    return beats ? *beats : std::vector<uptime::Beat>{};
  }
};

TEST_F(MonitoringReadTest, ChecksReadBackAsTheyWereSavedAndPageByMillisecond) {
  auto beat = NewBeat("api", kT0, uptime::kStatusDegraded, 12'345);
  beat.timing.dns = microseconds(1'000);
  beat.timing.connect = microseconds(2'000);
  beat.timing.tls = microseconds(3'000);
  beat.timing.time_to_first_byte = microseconds(10'000);
  beat.server = "203.0.113.7:443";
  beat.print = 0xdeadbeefcafe;
  beat.remarks = uptime::kRemarkSlow;
  beat.manual = true;
  beat.size = 512;
  beat.message = l10n::Phrase::New("domain.uptime.fail.slow", {{"limit", std::int64_t{10}}});
  beat.shape.total = 4;
  beat.shape.paths = {{"$.id", "type", {"number"}, {"string"}}};
  beat.exchange_id = Exchange(1);
  beat.keep = "shape";
  auto chained = beat;
  chained.chain = uptime::ChainBeat{};
  chained.chain->break_at = 2;
  chained.at += std::chrono::milliseconds(1);
  const auto first = Save(beat);
  const auto second = Save(chained);

  auto beats = Recent("api", 0, 10);
  ASSERT_EQ(beats.size(), 2u);
  EXPECT_EQ(beats[0].id, second.id);
  EXPECT_EQ(beats[0].chain, chained.chain);
  auto read = beats[1];
  EXPECT_EQ(read.id, first.id);
  EXPECT_EQ(read.monitor_id, beat.monitor_id);
  EXPECT_EQ(read.at, beat.at);
  EXPECT_EQ(read.status, beat.status);
  EXPECT_EQ(read.timing.total, microseconds(12'300));
  EXPECT_EQ(read.timing.time_to_first_byte, beat.timing.time_to_first_byte);
  EXPECT_EQ(read.server, beat.server);
  EXPECT_EQ(read.print, beat.print);
  EXPECT_EQ(read.remarks.bits, beat.remarks.bits);
  EXPECT_TRUE(read.manual);
  EXPECT_EQ(read.size, 512);
  EXPECT_EQ(read.message.key(), beat.message.key());
  EXPECT_EQ(read.message.args(), beat.message.args());
  EXPECT_EQ(read.shape, beat.shape);
  EXPECT_EQ(read.keep, "shape");
  EXPECT_EQ(read.exchange_id, beat.exchange_id);
  EXPECT_FALSE(read.chain);

  // The cursor continues strictly below its millisecond; an unknown target reads empty.
  EXPECT_EQ(Recent("api", second.id, 10).size(), 1u);
  EXPECT_EQ(Recent("api", first.id, 10).size(), 0u);
  EXPECT_EQ(Recent("nobody", 0, 10).size(), 0u);
  EXPECT_EQ(store_.Int("SELECT count(*) FROM monitor_keys"), 1);

  // A print term that is not hexadecimal reads as 0; a chain that does not decode as none; a
  // stored status, cause and keep outside their tables read as unknown, none and none.
  ASSERT_TRUE(
      store_.db().Exec(kBackground, "UPDATE monitor_terms SET value = 'xyz' WHERE kind = 2"));
  ASSERT_TRUE(store_.db().Exec(
      kBackground, "UPDATE monitor_checks SET chain = X'FF00', status = 7, cause = 11, keep = 4"));
  MonitoringRepository fresh(store_.db());
  auto odd = fresh.Recent(kBackground, uptime::TargetID("api"), 0, 1);
  ASSERT_TRUE(odd) << odd.error().Message();
  ASSERT_EQ(odd->size(), 1u);
  EXPECT_EQ((*odd)[0].print, 0u);
  EXPECT_FALSE((*odd)[0].chain);
  EXPECT_EQ((*odd)[0].status, uptime::kStatusUnknown);
  EXPECT_EQ((*odd)[0].cause, "");
  EXPECT_EQ((*odd)[0].keep, "");

  auto changed = repo_.Changed(kBackground, uptime::TargetID("api"), 0, 10);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->size(), 2u);
  auto shaped = fresh.LastShaped(kBackground, uptime::TargetID("api"));
  ASSERT_TRUE(shaped) << shaped.error().Message();
  ASSERT_TRUE(shaped->has_value()) << "a stored print term counts even when it does not parse";
  EXPECT_EQ((*shaped)->print, 0u);
}

TEST_F(MonitoringReadTest, LatestChangedShapedAndKeys) {
  Save(NewBeat("api", kT0, uptime::kStatusUp));
  auto shaped = NewBeat("api", kT0 + 1000, uptime::kStatusUp);
  shaped.print = 0xab;
  shaped.exchange_id = Exchange(2);
  Save(shaped);
  auto changed = NewBeat("api", kT0 + 2000, uptime::kStatusDown);
  changed.shape.total = 1;
  changed.print = 0xcd;  // no exchange
  Save(changed);
  Save(NewBeat("web", kT0 + 5000, uptime::kStatusDown));

  auto latest = repo_.Latest(kBackground);
  ASSERT_TRUE(latest) << latest.error().Message();
  ASSERT_EQ(latest->size(), 2u);
  EXPECT_EQ(base::UnixMillis(latest->at(uptime::TargetID("api")).at), kT0 + 2000);
  auto all = repo_.RecentAll(kBackground, 2);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->at(uptime::TargetID("api")).size(), 2u);
  EXPECT_EQ(all->at(uptime::TargetID("web")).size(), 1u);

  auto only = repo_.Changed(kBackground, uptime::TargetID("api"), 0, 10);
  ASSERT_TRUE(only);
  ASSERT_EQ(only->size(), 1u);
  EXPECT_EQ((*only)[0].shape.total, 1);
  auto last = repo_.LastShaped(kBackground, uptime::TargetID("api"));
  ASSERT_TRUE(last && last->has_value());
  EXPECT_EQ((*last)->print, 0xabu);
  auto none = repo_.LastShaped(kBackground, uptime::TargetID("nobody"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  // A target known only by its response model is listed once, in byte order.
  ASSERT_TRUE(store_.db().Exec(kBackground,
                               "INSERT INTO monitor_shapes (monitor_id, method, url) VALUES "
                               "('Zeta', 'GET', '/'), ('api', 'GET', '/')"));
  auto keys = repo_.Keys(kBackground);
  ASSERT_TRUE(keys) << keys.error().Message();
  std::vector<std::string> names;
  for (const auto& k : *keys) names.push_back(k.String());
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "api", "web"}));
}

TEST_F(MonitoringReadTest, SeriesSlotsLeaveOutPendingChecksAndNeverGoNegative) {
  auto beat = [&](std::int64_t at, std::string_view status, std::int64_t total_us,
                  std::int64_t ttfb_us, std::int64_t dns_us) {
    auto b = NewBeat("api", at, status, total_us);
    b.timing.time_to_first_byte = microseconds(ttfb_us);
    b.timing.dns = microseconds(dns_us);
    Save(b);
  };
  beat(kT0, uptime::kStatusUp, 100'000, 60'000, 10'000);
  beat(kT0 + 30'000, uptime::kStatusUp, 50'000, 40'000, 10'000);
  beat(kT0 + 40'000, uptime::kStatusPending, 900'000, 0, 0);
  beat(kT0 + 60'000, uptime::kStatusDown, 20'000, 5'000, 30'000);   // phases beyond the wait
  beat(kT0 + 61'000, uptime::kStatusDown, 20'000, 30'000, 30'000);  // first byte after the end

  auto points = repo_.Series(kBackground, uptime::TargetID("api"), base::FromUnixMillis(kT0),
                             std::chrono::minutes(1));
  ASSERT_TRUE(points) << points.error().Message();
  ASSERT_EQ(points->size(), 2u);
  const auto& a = (*points)[0];
  EXPECT_EQ(a.at, base::FromUnixMillis(kT0));
  EXPECT_EQ(a.checks, 2);
  EXPECT_EQ(a.down, 0);
  EXPECT_DOUBLE_EQ(a.average, 75.0);
  EXPECT_DOUBLE_EQ(a.maximum, 100.0);
  EXPECT_DOUBLE_EQ(a.waiting, 40.0);
  EXPECT_DOUBLE_EQ(a.transfer, 25.0);
  const auto& b = (*points)[1];
  EXPECT_EQ(b.checks, 2);
  EXPECT_EQ(b.down, 2);
  EXPECT_EQ(b.waiting, 0.0);
  EXPECT_EQ(b.transfer, 2.5);

  // A step under a millisecond makes slots of one.
  auto fine = repo_.Series(kBackground, uptime::TargetID("api"), base::FromUnixMillis(kT0),
                           microseconds(10));
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->size(), 4u);
  auto durations =
      repo_.Durations(kBackground, uptime::TargetID("api"), base::FromUnixMillis(kT0 + 1));
  ASSERT_TRUE(durations);
  EXPECT_EQ(*durations, std::vector<double>{50.0});
}

TEST_F(MonitoringReadTest, TrimDropsOldOrdinaryExchangesWithTheirIndexRowsAndBodies) {
  testing::TempDir bodies_dir;
  const auto folder = bodies_dir.path() / "bodies";
  store_.repo().UseBodyFiles(bodyfiles::Store(folder));
  repo_.UseBodyFiles(bodyfiles::Store(folder));
  std::vector<std::string> ids;
  for (int i = 0; i < 70; ++i) {
    auto e = testing::NewExchange("status.example", "/health", i);
    e.origin = traffic::kOriginUptime;
    if (i == 5) {
      e.response->body.size = 40'000;
      e.response->body.media_type = {"application/octet-stream", "", traffic::kKindImage};
      e.response->body.storage = traffic::kStorageInline;
      e.response->body.inline_bytes = std::string(40'000, 'x');
    }
    store_.Save({e});
    ids.push_back(e.id.String());
  }
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  // A recorded exchange of another origin named by mistake is never deleted by the history.
  auto foreign = testing::NewExchange("other.example", "/", 99);
  store_.Save({foreign});

  std::vector<std::int64_t> ordinary;
  for (int i = 0; i < 70; ++i) {
    auto beat = NewBeat("api", kT0 + i * 60'000, i == 3 ? uptime::kStatusDown : uptime::kStatusUp);
    beat.exchange_id = i == 6 ? foreign.id.String() : ids[static_cast<std::size_t>(i)];
    if (i == 3) beat.keep = "failure";
    const auto saved = Save(beat);
    if (saved.keep.empty() && i < 10) ordinary.push_back(saved.id);
  }
  // Check 0 is the day's sample, check 3 a kept failure.
  auto nothing = repo_.Trim(kBackground, uptime::TargetID("api"), 70);
  ASSERT_TRUE(nothing) << nothing.error().Message();
  EXPECT_TRUE(nothing->empty());

  auto trimmed = repo_.Trim(kBackground, uptime::TargetID("api"), 60);
  ASSERT_TRUE(trimmed) << trimmed.error().Message();
  EXPECT_EQ(*trimmed, ordinary);
  EXPECT_EQ(store_.Int("SELECT count(*) FROM monitor_checks WHERE exchange <> '' AND keep = 0"),
            60);
  EXPECT_EQ(store_.Sql("SELECT group_concat(keep || ':' || dropped || ':' || (exchange <> '')) "
                       "FROM (SELECT * FROM monitor_checks ORDER BY at LIMIT 4)"),
            "3:0:1,0:1:0,0:1:0,1:0:1");
  EXPECT_EQ(store_.Int("SELECT count(*) FROM exchanges WHERE origin = 'uptime'"), 63)
      << "seven released, one never named";
  EXPECT_EQ(store_.Int(
                fmt::format("SELECT count(*) FROM exchanges WHERE id = '{}'", foreign.id.String())),
            1);
  EXPECT_EQ(store_.IndexCheck(), "ok");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 0);

  auto again = repo_.Trim(kBackground, uptime::TargetID("api"), 60);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

}  // namespace
}  // namespace dravo::sqlite
