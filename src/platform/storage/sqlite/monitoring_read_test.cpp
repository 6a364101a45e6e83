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

// A status dates from the first check of its unbroken run, however many hours the run spans.
TEST_F(MonitoringReadTest, ARunStartsAtItsFirstCheck) {
  constexpr std::int64_t kHour = 3'600'000;
  // "api": down, then up across three hours, broken once by a degraded check.
  Save(NewBeat("api", kT0, uptime::kStatusDown));
  Save(NewBeat("api", kT0 + 60'000, uptime::kStatusUp));
  Save(NewBeat("api", kT0 + kHour + 5'000, uptime::kStatusDegraded));
  Save(NewBeat("api", kT0 + kHour + 65'000, uptime::kStatusUp));
  for (int i = 1; i <= 3; ++i)
    Save(NewBeat("api", kT0 + kHour + 65'000 + i * kHour, uptime::kStatusUp));
  // "web": up, then pending retries.
  Save(NewBeat("web", kT0, uptime::kStatusUp));
  Save(NewBeat("web", kT0 + 20'000, uptime::kStatusPending));
  Save(NewBeat("web", kT0 + 40'000, uptime::kStatusPending));
  // "new": up from its first check on.
  Save(NewBeat("new", kT0 + 2 * kHour, uptime::kStatusUp));
  Save(NewBeat("new", kT0 + 3 * kHour, uptime::kStatusUp));

  struct Case {
    const char* target;
    std::string_view status;
    std::int64_t since;  // 0: none
  } cases[] = {
      {"api", uptime::kStatusUp, kT0 + kHour + 65'000},
      {"web", uptime::kStatusPending, kT0 + 20'000},
      {"new", uptime::kStatusUp, kT0 + 2 * kHour},
      {"api", uptime::kStatusPaused, 0},
      {"nobody", uptime::kStatusUp, 0},
  };
  for (const Case& c : cases) {
    auto since = repo_.RunStart(kBackground, uptime::TargetID(c.target), std::string(c.status));
    ASSERT_TRUE(since) << c.target << ": " << since.error().Message();
    EXPECT_EQ(base::IsZero(*since) ? 0 : base::UnixMillis(*since), c.since)
        << c.target << " " << c.status;
  }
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

uptime::Incident NewIncident(std::string id, std::string_view target, std::int64_t start,
                             std::int64_t end = 0) {
  uptime::Incident i;
  i.id = std::move(id);
  i.monitor_id = uptime::TargetID(target);
  i.started_at = base::FromUnixMillis(start);
  if (end != 0) i.ended_at = base::FromUnixMillis(end);
  i.message = l10n::Phrase::New("domain.uptime.fail.status", {{"code", std::int64_t{503}}});
  i.cause = std::string(uptime::kCauseTimeout);
  return i;
}

TEST_F(MonitoringReadTest, IncidentsOpenCloseAndOverlapAPeriod) {
  // The end is the closing's, never the opening's.
  ASSERT_TRUE(repo_.OpenIncident(kBackground, NewIncident("a1", "api", kT0, kT0 + 500)));
  ASSERT_TRUE(
      repo_.CloseIncident(kBackground, uptime::TargetID("api"), base::FromUnixMillis(kT0 + 1000)));
  auto open = NewIncident("a2", "api", kT0 + 5000);
  open.server = "10.0.0.1:443";
  open.step = 2;
  open.status_code = 503;
  ASSERT_TRUE(repo_.OpenIncident(kBackground, open));
  ASSERT_TRUE(repo_.OpenIncident(kBackground, NewIncident("w1", "web", kT0 - 9000)));
  auto twice = repo_.OpenIncident(kBackground, NewIncident("w1", "web", kT0));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().Key(), "platform.sqlite.error.write-incident");
  ASSERT_TRUE(store_.db().Exec(kBackground,
                               "UPDATE monitor_incidents SET cause = 'teapot' WHERE id = 'w1'"));

  auto listed = repo_.Incidents(kBackground, uptime::TargetID("api"), 10);
  ASSERT_TRUE(listed) << listed.error().Message();
  ASSERT_EQ(listed->size(), 2u);
  const auto& read = (*listed)[0];
  EXPECT_EQ(read.id, "a2");
  EXPECT_TRUE(read.Open());
  EXPECT_EQ(read.server, open.server);
  EXPECT_EQ(read.step, 2);
  EXPECT_EQ(read.status_code, 503);
  EXPECT_EQ(read.cause, "timeout");
  EXPECT_EQ(read.message.key(), "domain.uptime.fail.status");
  EXPECT_EQ((*listed)[1].ended_at, base::FromUnixMillis(kT0 + 1000));

  // An incident that ended at `from` is out; an open one that began before is in.
  auto between = repo_.IncidentsBetween(kBackground, {}, base::FromUnixMillis(kT0 + 1000),
                                        base::FromUnixMillis(kT0 + 6000));
  ASSERT_TRUE(between) << between.error().Message();
  ASSERT_EQ(between->size(), 2u);
  EXPECT_EQ((*between)[0].id, "w1");
  EXPECT_EQ((*between)[0].cause, "unknown");
  EXPECT_EQ((*between)[1].id, "a2");
  auto of_api = repo_.IncidentsBetween(kBackground, {uptime::TargetID("api")},
                                       base::FromUnixMillis(kT0), base::FromUnixMillis(kT0 + 6000));
  ASSERT_TRUE(of_api);
  EXPECT_EQ(of_api->size(), 2u);

  auto opened = repo_.OpenIncidents(kBackground);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->size(), 2u);
  ASSERT_TRUE(
      repo_.CloseIncident(kBackground, uptime::TargetID("api"), base::FromUnixMillis(kT0 + 7000)));
  ASSERT_TRUE(
      repo_.CloseIncident(kBackground, uptime::TargetID("api"), base::FromUnixMillis(kT0 + 8000)));
  EXPECT_EQ(store_.Int("SELECT ended_at FROM monitor_incidents WHERE id = 'a2'"), kT0 + 7000);
  opened = repo_.OpenIncidents(kBackground);
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->size(), 1u);
  EXPECT_EQ(opened->begin()->first, uptime::TargetID("web"));
}

TEST_F(MonitoringReadTest, SummariesCountTheWholeHourOfTheirStart) {
  Save(NewBeat("api", kT0 + 60'000, uptime::kStatusUp));
  Save(NewBeat("api", kT0 + 3'570'000, uptime::kStatusPending));
  Save(NewBeat("api", kT0 + 3'600'000, uptime::kStatusDown));
  Save(NewBeat("web", kT0 - 1, uptime::kStatusUp));
  // From 10:59:30 the checks of 10:01 count too; "web" has no hour since then.
  auto all = repo_.Summaries(kBackground, base::FromUnixMillis(kT0 + 3'570'000));
  ASSERT_TRUE(all) << all.error().Message();
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->at(uptime::TargetID("api")), (uptime::Summary{3, 1, 0, 1, 1}));
  auto none = repo_.Summary(kBackground, uptime::TargetID("nobody"), base::FromUnixMillis(kT0));
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, uptime::Summary{});
  auto web = repo_.Summary(kBackground, uptime::TargetID("web"), base::FromUnixMillis(kT0 - 1));
  ASSERT_TRUE(web);
  EXPECT_EQ(*web, (uptime::Summary{1, 1, 0, 0, 0}));
}

TEST_F(MonitoringReadTest, ForgettingATargetErasesItsTracesAndItsExchanges) {
  const auto kept = Exchange(1);
  const auto incident_exchange = Exchange(2);
  const auto other = Exchange(3);
  auto failed = NewBeat("api", kT0, uptime::kStatusDown);
  failed.keep = "failure";
  failed.exchange_id = kept;
  failed.server = "10.0.0.1:443";
  Save(failed);
  Save(NewBeat("api", kT0 + 60'000, uptime::kStatusDown));
  auto web = NewBeat("web", kT0, uptime::kStatusUp);
  web.exchange_id = other;
  Save(web);
  auto incident = NewIncident("a1", "api", kT0);
  incident.exchange_id = incident_exchange;
  ASSERT_TRUE(repo_.OpenIncident(kBackground, incident));
  ASSERT_TRUE(store_.db().Exec(
      kBackground,
      "INSERT INTO monitor_shapes (monitor_id, method, url) VALUES ('api', 'GET', '/')"));
  ASSERT_TRUE(store_.db().Exec(
      kBackground,
      "INSERT INTO monitor_beats (monitor_id, checked_at, status) VALUES ('api', 1, 'up')"));
  ASSERT_TRUE(repo_.Instability(kBackground, uptime::TargetID("api")));

  ASSERT_TRUE(repo_.Forget(kBackground, uptime::TargetID("api")));
  const auto counts = store_.Sql(
      "SELECT (SELECT count(*) FROM monitor_checks), (SELECT count(*) FROM monitor_hours), "
      "(SELECT count(*) FROM monitor_days), (SELECT count(*) FROM monitor_server_hours), "
      "(SELECT count(*) FROM monitor_server_days), (SELECT count(*) FROM monitor_unstable), "
      "(SELECT count(*) FROM monitor_unstable_ready), (SELECT count(*) FROM monitor_incidents), "
      "(SELECT count(*) FROM monitor_shapes), (SELECT count(*) FROM monitor_beats), (SELECT "
      "count(*) FROM monitor_keys), (SELECT count(*) FROM exchanges)");
  EXPECT_EQ(counts, "1|1|1|1|1|0|1|0|0|0|1|1") << "what is left is the other target's";
  EXPECT_EQ(store_.Int(fmt::format("SELECT count(*) FROM exchanges WHERE id = '{}'", other)), 1);
  EXPECT_EQ(store_.IndexCheck(), "ok");
  auto keys = repo_.Keys(kBackground);
  ASSERT_TRUE(keys);
  EXPECT_EQ(*keys, std::vector<uptime::TargetID>{uptime::TargetID("web")});

  // A new check of the same target gets a fresh key; an unknown target forgets nothing.
  const auto again = Save(NewBeat("api", kT0 + 120'000, uptime::kStatusUp));
  EXPECT_EQ(again.id & 0x3FF, 3);
  ASSERT_TRUE(repo_.Forget(kBackground, uptime::TargetID("nobody")));
  EXPECT_EQ(store_.Int("SELECT count(*) FROM monitor_checks"), 2);
}

class MonitoringFindTest : public testing::MonitoringFixture {
 protected:
  std::vector<std::int64_t> FindIds(const uptime::BeatFilter& filter, uptime::BeatCursor before,
                                    int limit, std::vector<uptime::TargetID> targets = {}) {
    if (targets.empty()) targets = {uptime::TargetID("a"), uptime::TargetID("b")};
    auto found = repo_.Find(kBackground, targets, filter, before, limit);
    EXPECT_TRUE(found) << found.error().Message();
    std::vector<std::int64_t> ids;
    if (found) {
      for (const auto& b : *found) ids.push_back(b.id);
    }
    return ids;
  }
};

TEST_F(MonitoringFindTest, FailedChecksMatchCausesAndServers) {
  struct Stored {
    std::int64_t cause;
    std::string_view status;
  };
  const Stored stored[] = {{9, uptime::kStatusDown},     {0, uptime::kStatusDown},
                           {11, uptime::kStatusPending}, {10, uptime::kStatusDown},
                           {1, uptime::kStatusDown},     {1, uptime::kStatusUp}};
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i < std::size(stored); ++i) {
    auto beat = NewBeat("a", kT0 + static_cast<std::int64_t>(i) * 1000, stored[i].status);
    beat.server = i % 2 ? "10.0.0.2:443" : "10.0.0.1:443";
    ids.push_back(Save(beat).id);
    ASSERT_TRUE(store_.db().Exec(kBackground, "UPDATE monitor_checks SET cause = ? WHERE at = ?",
                                 stored[i].cause, kT0 + static_cast<std::int64_t>(i) * 1000));
  }
  auto by = [&](std::string_view cause, std::string_view server = "") {
    uptime::BeatFilter f;
    f.cause = std::string(cause);
    f.server = std::string(server);
    return FindIds(f, {}, 10);
  };
  EXPECT_EQ(by("unknown"), (std::vector<std::int64_t>{ids[2], ids[1], ids[0]}));
  EXPECT_EQ(by("denied"), std::vector<std::int64_t>{ids[3]});
  EXPECT_EQ(by("timeout"), std::vector<std::int64_t>{ids[4]});
  EXPECT_EQ(by(""), (std::vector<std::int64_t>{ids[4], ids[3], ids[2], ids[1], ids[0]}));
  EXPECT_EQ(by("", "10.0.0.2:443"), (std::vector<std::int64_t>{ids[3], ids[1]}));
  EXPECT_TRUE(by("", "192.0.2.1:80").empty());
  EXPECT_TRUE(FindIds({}, {}, 10, {uptime::TargetID("nobody")}).empty());
  auto none = repo_.Find(kBackground, {}, {}, {}, 10);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  uptime::BeatFilter period;
  period.from = base::FromUnixMillis(kT0 + 1000);
  period.to = base::FromUnixMillis(kT0 + 3000);
  EXPECT_EQ(FindIds(period, {}, 10), (std::vector<std::int64_t>{ids[2], ids[1]}));
}

TEST_F(MonitoringFindTest, PagesOfOneMillisecondOrderByKeyAndNeverRepeat) {
  // Keys 1, 2 and 1025: the first and the last share their low bits and so their identifiers.
  ASSERT_TRUE(store_.db().Exec(kBackground,
                               "INSERT INTO monitor_keys (key, monitor_id) VALUES (1, 'a'), (2, "
                               "'b'), (1025, 'c')"));
  for (std::string_view target : {"a", "b", "c"}) {
    Save(NewBeat(target, kT0, uptime::kStatusDown));
    Save(NewBeat(target, kT0 - 1000, uptime::kStatusDown));
  }
  const std::vector<uptime::TargetID> all = {uptime::TargetID("a"), uptime::TargetID("b"),
                                             uptime::TargetID("c")};
  std::vector<std::string> seen;
  uptime::BeatCursor cursor;
  for (int page = 0; page < 10; ++page) {
    auto found = repo_.Find(kBackground, all, {}, cursor, 1);
    ASSERT_TRUE(found) << found.error().Message();
    if (found->empty()) break;
    const auto& beat = found->front();
    seen.push_back(fmt::format("{}@{}", beat.monitor_id.String(), base::UnixMillis(beat.at) - kT0));
    cursor = {beat.id, beat.monitor_id};
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"b@0", "c@0", "a@0", "b@-1000", "c@-1000", "a@-1000"}));
}

TEST_F(MonitoringFindTest, ScanInterleavesByTimeOrGoesByTargetAndShapeChangesNeedAChange) {
  for (int i = 0; i < 3; ++i) {
    auto a = NewBeat("a", kT0 + i * 1000, uptime::kStatusUp);
    a.shape.total = i == 1 ? 2 : 0;
    Save(a);
    Save(NewBeat("b", kT0 + i * 1000 + 500, uptime::kStatusUp));
  }
  auto scan = [&](uptime::HistoryQuery q) {
    std::string out;
    auto done = repo_.Scan(kBackground, q, [&](const uptime::Beat& b) -> l10n::Result<void> {
      out += b.monitor_id.String();
      return {};
    });
    EXPECT_TRUE(done) << done.error().Message();
    return out;
  };
  EXPECT_EQ(scan({}), "ababab");
  uptime::HistoryQuery per_monitor;
  per_monitor.per_monitor = true;
  EXPECT_EQ(scan(per_monitor), "aaabbb");
  uptime::HistoryQuery period;
  period.from = base::FromUnixMillis(kT0 + 500);
  period.to = base::FromUnixMillis(kT0 + 2000);
  EXPECT_EQ(scan(period), "bab");
  uptime::HistoryQuery nobody;
  nobody.monitors = {uptime::TargetID("nobody")};
  EXPECT_EQ(scan(nobody), "");
  auto stop = repo_.Scan(kBackground, {}, [](const uptime::Beat&) -> l10n::Result<void> {
    return std::unexpected(l10n::Error::Plain("enough"));
  });
  ASSERT_FALSE(stop);
  EXPECT_EQ(stop.error().Message(), "enough");

  auto changes = repo_.ShapeChanges(kBackground, {}, base::FromUnixMillis(kT0), base::Time{});
  ASSERT_TRUE(changes) << changes.error().Message();
  ASSERT_EQ(changes->size(), 1u);
  EXPECT_EQ((*changes)[0].shape.total, 2);
}

}  // namespace
}  // namespace dravo::sqlite
