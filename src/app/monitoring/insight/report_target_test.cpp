/*
 * Checks how a scope and a period become a concrete set of targets, from pure date arithmetic up
 * to a workspace on disk. The first tests call the period and file-name functions directly with
 * fixed times. The fixture's tests save environments, folders and monitors through its helpers,
 * resolve a scope at a fixed clock and compare ids, URLs, hosts and names. Those that need history
 * store beats in the same workspace before resolving, since the start of "all" and the counts of a
 * plan come from them.
 */
#include "app/monitoring/insight/report_target.h"

#include <date/tz.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/monitoring/insight/insight.h"
#include "app/monitoring/insight/report_plan.h"
#include "app/monitoring/monitoring_test_support.h"
#include "app/shared/errors.h"
#include "domain/uptime/errors.h"
#include "domain/uptime/repository.h"
#include "l10n/lang.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/monitor_store.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

using namespace std::chrono_literals;
const base::Context kCtx = base::Context::Background();
// Eight bullets, the text expected in a URL in place of a hidden value.
const std::string kM = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns a
// value. A text that does not parse fails the test and yields the default time.
base::Time At(std::string_view text) {
  auto t = base::ParseTime(text);
  EXPECT_TRUE(t) << text;
  return t.value_or(base::Time{});
}

const date::time_zone* Berlin() { return date::locate_zone("Europe/Berlin"); }

// Expected bounds are written with their own UTC offset, so a slip over summer time shows as a
// wrong instant. For "day", 10:30+01:00 is 09:30Z; 23 hours back is 10:30Z the day before, cut to
// 10:00Z, which is 11:00+01:00. The week starts at +01:00 and ends at +02:00, so it lasts 153
// hours, one less than the wall clock suggests.
TEST(ResolvePeriodTest, BoundsOfEachKindInTheReportZone) {
  struct Case {
    std::string label;
    std::string now;
    ReportPeriod period;
    std::string from, to;
  } cases[] = {
      {"day from the UTC hour 23 hours back",
       "2026-01-15T10:30:00+01:00",
       {.kind = "day"},
       "2026-01-14T11:00:00+01:00",
       "2026-01-15T10:30:00+01:00"},
      {"week back 6 days across the change to summer time",
       "2026-03-31T10:00:00+02:00",
       {.kind = "week"},
       "2026-03-25T00:00:00+01:00",
       "2026-03-31T10:00:00+02:00"},
      {"month back 29 days",
       "2026-01-30T08:00:00+01:00",
       {.kind = "month"},
       "2026-01-01T00:00:00+01:00",
       "2026-01-30T08:00:00+01:00"},
      {"custom day of the change: 23 hours",
       "2026-06-01T12:00:00+02:00",
       {.kind = "custom", .from = "2026-03-29", .to = "2026-03-29"},
       "2026-03-29T00:00:00+01:00",
       "2026-03-30T00:00:00+02:00"},
      {"custom ending today ends now",
       "2026-06-01T12:00:00+02:00",
       {.kind = "custom", .from = "2026-06-01", .to = "2026-06-01"},
       "2026-06-01T00:00:00+02:00",
       "2026-06-01T12:00:00+02:00"},
      {"span ends now at the latest",
       "2026-06-01T12:00:00Z",
       {.kind = "span", .start = At("2026-06-01T08:00:00Z"), .end = At("2026-06-02T00:00:00Z")},
       "2026-06-01T08:00:00Z",
       "2026-06-01T12:00:00Z"},
      {"all from the first check's midnight",
       "2026-06-01T12:00:00+02:00",
       {.kind = "all"},
       "2026-05-20T00:00:00+02:00",
       "2026-06-01T12:00:00+02:00"},
  };
  for (const Case& c : cases) {
    // The same first check goes to every case, although only "all" may use it. In the January and
    // March cases it lies after `now`, so a kind that read it by mistake would miss its expected
    // start.
    auto bounds = ResolvePeriod(At(c.now), Berlin(), At("2026-05-20T13:14:00+02:00"), c.period);
    ASSERT_TRUE(bounds) << c.label << ": " << bounds.error().Message();
    EXPECT_EQ(bounds->from, At(c.from)) << c.label;
    EXPECT_EQ(bounds->to, At(c.to)) << c.label;
  }
}

// Each refusal must carry its own sentinel, so a caller can tell wrong dates from a period that is
// too long and from an unknown kind. Kinds are matched with case: "Day" is unknown. Month and day
// need two digits, as "2026-5-01" shows.
TEST(ResolvePeriodTest, RefusedBounds) {
  const base::Time now = At("2026-06-01T12:00:00Z");
  struct Case {
    ReportPeriod period;
    const l10n::Error* want;
  } cases[] = {
      {{.kind = "custom", .from = "2026-05-02", .to = "2026-05-01"}, &kReportDates},
      {{.kind = "custom", .from = "2026-06-02", .to = "2026-06-03"}, &kReportDates},
      {{.kind = "custom", .from = "2026-5-01", .to = "2026-05-02"}, &kReportDates},
      {{.kind = "custom", .from = "2026-02-30", .to = "2026-03-01"}, &kReportDates},
      // Dates the clock cannot hold, before or after its range, also as the end of a period.
      {{.kind = "custom", .from = "0001-01-01", .to = "0001-01-02"}, &kReportDates},
      {{.kind = "custom", .from = "0202-12-01", .to = "0202-12-31"}, &kReportDates},
      {{.kind = "custom", .from = "1677-09-01", .to = "1677-12-31"}, &kReportDates},
      {{.kind = "custom", .from = "9999-01-01", .to = "9999-01-02"}, &kReportDates},
      {{.kind = "custom", .from = "2026-01-01", .to = "2262-12-31"}, &kReportDates},
      // More than a century of dates, whatever the kind.
      {{.kind = "custom", .from = "1700-01-01", .to = "2026-05-31"}, &kReportPeriodTooLong},
      {{.kind = "custom", .from = "1926-05-31", .to = "2026-05-31"}, &kReportPeriodTooLong},
      {{.kind = "span", .start = now - 36'600 * 24h, .end = now}, &kReportPeriodTooLong},
      {{.kind = "span", .start = {}, .end = now}, &kReportDates},
      {{.kind = "span", .start = now, .end = now + 1h}, &kReportDates},
      {{.kind = "year"}, &kUnknownReportPeriod},
      {{.kind = "Day"}, &kUnknownReportPeriod},
  };
  for (const Case& c : cases) {
    auto bounds = ResolvePeriod(now, nullptr, now, c.period);
    ASSERT_FALSE(bounds) << c.period.kind << " " << c.period.from;
    EXPECT_TRUE(bounds.error().Is(*c.want)) << bounds.error().Message();
  }
  // A century to the day is the longest period; "all" reaching further back is refused too.
  EXPECT_TRUE(ResolvePeriod(now, nullptr, now,
                            {.kind = "custom", .from = "1926-06-01", .to = "2026-05-31"}));
  // 40'000 days is more than kLongestReportDays (36'525). Here the length comes from the stored
  // history and not from the request, and the limit still holds. The custom period above has
  // exactly 36'525 dates, both ends counted: 100 times 365 plus 25 leap days. Starting one day
  // earlier is refused in the table.
  EXPECT_TRUE(ResolvePeriod(now, nullptr, now - 40'000 * 24h, {.kind = "all"})
                  .error()
                  .Is(kReportPeriodTooLong));
}

TEST(ReportFileBaseTest, NamesTheLastWholeDayAndTheLowerCaseName) {
  // The end is midnight of March 8 in Berlin; one second earlier is still March 7, so that day is
  // named.
  EXPECT_EQ(ReportFileBase("en", "All Monitors", At("2026-03-01T00:00:00+01:00"),
                           At("2026-03-08T00:00:00+01:00"), Berlin()),
            "all monitors-monitoring-2026-03-01-2026-03-07");
  // An end inside a day names that day. The name is lowered beyond ASCII, and the middle word
  // follows the language.
  EXPECT_EQ(ReportFileBase("ru", "Магазин", At("2026-03-01T10:00:00Z"), At("2026-03-02T10:30:00Z"),
                           nullptr),
            "магазин-мониторинг-2026-03-01-2026-03-02");
}

class ReportTargetTest : public ::testing::Test {
 protected:
  // Sets the language first, since it is shared by the process and another test may have changed
  // it.
  void SetUp() override {
    l10n::Set("en");
    // The host has capitals and the default https port on purpose: the URL keeps both, while the
    // host list must show api.example.com. The token is marked secret.
    Environment("prod", "Production",
                {{.key = "token", .value = "s3cr3t-value", .enabled = true, .secret = true},
                 {.key = "host", .value = "API.example.com:443", .enabled = true}});
    // This token is not marked secret, so when it is hidden in a URL the parameter's name alone
    // must be the cause.
    Environment("stage", "Staging",
                {{.key = "host", .value = "stage.example.com", .enabled = true},
                 {.key = "token", .value = "open-token", .enabled = true}});
  }

  // A failed ASSERT in a void helper leaves only the helper. The test is marked as failed but runs
  // on, so later failures may stem from this one.
  void Environment(const std::string& id, const std::string& name,
                   std::vector<apiclient::Variable> variables) {
    apiclient::Environment environment{
        .id = apiclient::EnvironmentID(id), .name = name, .variables = std::move(variables)};
    auto saved = workspace_.Environments().Save(kCtx, environment);
    ASSERT_TRUE(saved) << saved.error().Message();
  }
  // Saves a monitor and returns its id, "m-" plus the name. Names must therefore differ within one
  // test, even across folders.
  std::string Monitor(const std::string& name, const std::string& folder, const std::string& url,
                      const std::string& environment = "", const std::string& method = "get") {
    std::filesystem::create_directories(dir_.path() / "monitors" / "uptime" / folder);
    vault::MonitorEntry entry;
    entry.id = uptime::MonitorID("m-" + name);
    entry.name = name;
    entry.environment_id = environment;
    entry.interval_seconds = 60;
    // Stored as given, in lower case by default; tests expect "GET" after resolving.
    entry.request.method = method;
    entry.request.url = url;
    auto saved = workspace_.Monitors().Save(kCtx, folder, entry);
    EXPECT_TRUE(saved) << saved.error().Message();
    return entry.id.String();
  }
  // The order of `environments` is the stand order that tests later expect in the target ids. An
  // id needs no saved environment behind it.
  void Stands(const std::string& folder, const std::vector<std::string>& environments) {
    std::filesystem::create_directories(dir_.path() / "monitors" / "uptime" / folder);
    uptime::FolderFile file{.version = 1, .stands = {}};
    for (const auto& id : environments) file.stands.push_back({.environment_id = id});
    auto saved = workspace_.Monitors().SaveFolderStands(kCtx, folder, file, "", true);
    ASSERT_TRUE(saved) << saved.error().Message();
  }
  // The defaults suit tests that look only at the scope: the day before the fixed clock, in UTC.
  l10n::Result<ReportTarget> Resolve(ReportScope scope, std::string_view language = "en",
                                     ReportPeriod period = {.kind = "day"}) {
    return ReportTargetIn(kCtx, workspace_, language, scope, period, clock_, {});
  }
  // Keeps the target order, so comparing the result checks sorting as well as membership.
  static std::vector<std::string> Ids(const ReportTarget& target) {
    std::vector<std::string> out;
    for (const auto& id : target.ids) out.push_back(id.String());
    return out;
  }

  // Must stay above `workspace_`: members are built in the order of declaration, and the workspace
  // takes its path from here.
  dravo::testing::TempDir dir_{"report-target"};
  testing::FolderWorkspace workspace_{dir_.path(), false};
  ReportClock clock_{.now = At("2026-06-01T12:00:00Z"), .zone = nullptr};
};

// A folder covers whole path segments, not a text prefix: "Shop" takes in "Shop/Cart" but not
// "Shopping", and "Sho" is no folder at all.
TEST_F(ReportTargetTest, FoldersCoverTheirSubfoldersOnlyAndTheRootCoversAll) {
  Monitor("cart", "Shop/Cart", "https://shop.example.com/cart");
  Monitor("home", "Shop", "https://shop.example.com/");
  Monitor("other", "Shopping", "http://other.example.com:80/x");

  auto shop = Resolve({.kind = "folder", .id = "Shop"});
  ASSERT_TRUE(shop) << shop.error().Message();
  // Sorted by monitor name across folders, so "cart" from the subfolder comes before "home".
  EXPECT_EQ(Ids(*shop), (std::vector<std::string>{"m-cart", "m-home"}));
  EXPECT_EQ(shop->scope.name, "Shop");
  EXPECT_EQ(shop->scope.hosts, std::vector<std::string>{"shop.example.com"});

  auto all = Resolve({.kind = "folder", .id = ""}, "ru");
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(all->scope.name, "Все мониторы");
  EXPECT_EQ(all->entries.size(), 3u);
  // Each host appears once, sorted, without the default port: the ":80" of the http URL is gone.
  EXPECT_EQ(all->scope.hosts, (std::vector<std::string>{"other.example.com", "shop.example.com"}));

  auto missing = Resolve({.kind = "folder", .id = "Sho"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(uptime::kFolderNotFound));
}

TEST_F(ReportTargetTest, StandsMakeOneTargetEachUnlessTheMonitorHasItsOwnEnvironment) {
  // "dev" is never saved as an environment. It still makes a target, named by its id and without
  // any variables.
  Stands("Api", {"prod", "stage", "dev"});
  Monitor("users", "Api", "https://{{host}}/users?token={{token}}");
  // Its own environment keeps this monitor out of the folder's stands: one target, with an id that
  // has no "~" part.
  Monitor("pinned", "Api", "https://pinned.example.com/", "stage");

  auto api = Resolve({.kind = "folder", .id = "Api"});
  ASSERT_TRUE(api) << api.error().Message();
  // Monitors by name first, then stands as the folder lists them; "dev" stays last although it
  // would sort first.
  EXPECT_EQ(Ids(*api),
            (std::vector<std::string>{"m-pinned", "m-users~prod", "m-users~stage", "m-users~dev"}));
  // Four targets come from two monitors, so entries are distinct while ids and monitors count
  // stands.
  EXPECT_EQ(api->entries.size(), 2u);
  ASSERT_EQ(api->monitors.size(), 4u);
  EXPECT_EQ(api->monitors[0].name, "pinned");
  EXPECT_EQ(api->monitors[0].stand, "");
  EXPECT_EQ(api->monitors[1].name, "users \u00b7 Production");
  EXPECT_EQ(api->monitors[1].method, "GET");
  // Resolved with the stored secret, then masked; a stand without the variables keeps the
  // URL as written; a sensitive parameter is hidden whatever its value.
  EXPECT_EQ(api->monitors[1].url, "https://API.example.com:443/users?token=" + kM);
  EXPECT_EQ(api->monitors[3].name, "users \u00b7 dev");
  EXPECT_EQ(api->monitors[2].url, "https://stage.example.com/users?token=" + kM);
  EXPECT_EQ(api->monitors[3].url, "https://{{host}}/users?token=" + kM);
  // The CSV keeps name and stand apart, where the report's monitor joins them as "users ·
  // Production".
  EXPECT_EQ(api->csv.at("m-users~prod").name, "users");
  EXPECT_EQ(api->csv.at("m-users~prod").stand, "Production");
  EXPECT_EQ(api->scope.stands, (std::vector<std::string>{"Production", "Staging", "dev"}));
  // The "dev" stand adds no host, because its {{host}} was never filled in.
  EXPECT_EQ(api->scope.hosts, (std::vector<std::string>{"api.example.com", "pinned.example.com",
                                                        "stage.example.com"}));

  // An id with a stand picks that target alone, so the heading can show the resolved URL.
  auto one = Resolve({.kind = "monitor", .id = "m-users~stage"});
  ASSERT_TRUE(one) << one.error().Message();
  EXPECT_EQ(Ids(*one), std::vector<std::string>{"m-users~stage"});
  EXPECT_EQ(one->scope.url, "https://stage.example.com/users?token=" + kM);

  auto whole = Resolve({.kind = "monitor", .id = "m-users"});
  ASSERT_TRUE(whole) << whole.error().Message();
  EXPECT_EQ(whole->monitors.size(), 3u);
  // Several stands: the URL as written.
  EXPECT_EQ(whole->scope.url, "https://{{host}}/users?token=" + kM);
  EXPECT_EQ(whole->scope.method, "GET");

  // The filter matches the environment a target runs in, whether it comes from a stand or from the
  // monitor itself. So "pinned" stays in.
  auto staged = Resolve({.kind = "folder", .id = "Api", .environment = "stage"});
  ASSERT_TRUE(staged) << staged.error().Message();
  EXPECT_EQ(Ids(*staged), (std::vector<std::string>{"m-pinned", "m-users~stage"}));
  EXPECT_EQ(staged->scope.stands, std::vector<std::string>{"Staging"});
  EXPECT_EQ(staged->file_name, "Api \u00b7 Staging");
}

// Separates a scope that cannot be found from one that is valid but empty. An environment that
// exists but is not used gives an empty folder report, yet kNotFound for a single monitor; an
// environment that does not exist is an error for a folder too.
TEST_F(ReportTargetTest, ScopesThatFindNothing) {
  Stands("Api", {"prod"});
  Monitor("users", "Api", "https://{{host}}/users");
  Monitor("local", "", "HTTP://Local.Example.com:80/a");
  Environment("unused", "Unused", {});
  struct Case {
    ReportScope scope;
    const l10n::Error* want;  // null: an empty target
  } cases[] = {
      {{.kind = "monitor", .id = "m-none"}, &uptime::kNotFound},
      {{.kind = "monitor", .id = "m-users~stage"}, &uptime::kNotFound},
      {{.kind = "monitor", .id = "m-users", .environment = "unused"}, &uptime::kNotFound},
      {{.kind = "host", .id = "nowhere.example.com"}, &kUnknownReportScope},
      {{.kind = "host", .id = "  "}, &kUnknownReportScope},
      {{.kind = "Folder", .id = ""}, &kUnknownReportScope},
      {{.kind = "folder", .id = "", .environment = "ghost"}, &kStandEnvironmentUnknown},
      {{.kind = "folder", .id = "Api", .environment = "unused"}, nullptr},
  };
  for (const Case& c : cases) {
    auto target = Resolve(c.scope);
    if (c.want == nullptr) {
      ASSERT_TRUE(target) << c.scope.kind << " " << c.scope.id;
      EXPECT_TRUE(target->ids.empty());
      continue;
    }
    ASSERT_FALSE(target) << c.scope.kind << " " << c.scope.id;
    EXPECT_TRUE(target.error().Is(*c.want)) << c.scope.id << ": " << target.error().Message();
  }

  // Hosts match in lower case without the default port.
  auto host = Resolve({.kind = "host", .id = "  LOCAL.example.COM "});
  ASSERT_TRUE(host) << host.error().Message();
  EXPECT_EQ(Ids(*host), std::vector<std::string>{"m-local"});
  // The host exists only after the variables of "prod" are filled in, and matches without its
  // capitals and port 443.
  auto stand = Resolve({.kind = "host", .id = "api.example.com"});
  ASSERT_TRUE(stand) << stand.error().Message();
  EXPECT_EQ(Ids(*stand), std::vector<std::string>{"m-users~prod"});
  EXPECT_EQ(stand->scope.folders, std::vector<std::string>{"Api"});
}

// Without a stored check, "all" begins at today's midnight, so the period is still valid. With one
// at 17:00 on May 3 it begins at that day's midnight.
TEST_F(ReportTargetTest, AllStartsAtTheFirstStoredDayOrTodayWithoutHistory) {
  const std::string id = Monitor("home", "", "https://shop.example.com/");
  auto empty = Resolve({.kind = "monitor", .id = id}, "en", {.kind = "all"});
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_EQ(empty->period.from, At("2026-06-01T00:00:00Z"));

  uptime::Beat beat;
  beat.monitor_id = uptime::TargetID(id);
  beat.at = At("2026-05-03T17:00:00Z");
  beat.status = "up";
  ASSERT_TRUE(workspace_.Checks()->SaveBeat(kCtx, beat));
  auto stored = Resolve({.kind = "monitor", .id = id}, "en", {.kind = "all"});
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(stored->period.from, At("2026-05-03T00:00:00Z"));
  EXPECT_EQ(stored->period.to, clock_.now);
}

TEST_F(ReportTargetTest, LongSpansOverSeveralTargetsReadEveryTargetsRollups) {
  // Spans this long are read a target at a time; the earliest check is the last target's.
  const std::vector<std::pair<std::string, std::vector<std::string_view>>> checks = {
      {Monitor("a", "", "https://a.example/"), {"2026-05-03T17:00:00Z"}},
      {Monitor("b", "", "https://b.example/"), {"2026-01-10T08:00:00Z", "2026-01-10T09:00:00Z"}},
      {Monitor("c", "", "https://c.example/"), {"2025-07-01T23:30:00Z"}}};
  for (const auto& [id, times] : checks) {
    for (std::string_view at : times) {
      uptime::Beat beat;
      // A monitor without stands has one target, whose id equals the monitor's.
      beat.monitor_id = uptime::TargetID(id);
      beat.at = At(at);
      beat.status = "up";
      ASSERT_TRUE(workspace_.Checks()->SaveBeat(kCtx, beat));
    }
  }
  auto all = Resolve({.kind = "folder", .id = ""}, "en", {.kind = "all"});
  ASSERT_TRUE(all) << all.error().Message();
  // Only the third target's check gives this date. Stopping after the first would give May 3,
  // after the second January 10.
  EXPECT_EQ(all->period.from, At("2025-07-01T00:00:00Z"));

  // The longest period the dialog accepts.
  auto century =
      PlanReportIn(kCtx, workspace_, "en", {.kind = "folder", .id = ""},
                   {.kind = "custom", .from = "1926-06-02", .to = "2026-06-01"}, clock_, {});
  // June 2, 1926 to June 1, 2026 is 36'525 dates, the limit. By day that is up to 36'525 rollups
  // for one target, more than kRollupsAtOnce (16'384).
  ASSERT_TRUE(century) << century.error().Message();
  EXPECT_EQ(century->targets, 3);
  // One check of "a", two of "b" and one of "c".
  EXPECT_EQ(century->checks, 4);
}

// The plan counts rows from rollups and multiplies them by an estimated row size, so the lengths
// of the name, method and URL below are part of the expected result.
TEST_F(ReportTargetTest, PlansEstimateTheCSVFromRollups) {
  const std::string id = Monitor("abc", "", "https://a.example/xy", "", "get");
  std::filesystem::create_directories(dir_.path() / "monitors" / "uptime" / "Empty");
  workspace_.Monitors().MarkStale();  // as the watcher's report of the folder does
  auto save = [&](std::string_view at, std::string_view status) {
    uptime::Beat beat;
    beat.monitor_id = uptime::TargetID(id);
    beat.at = At(at);
    beat.status = std::string(status);
    ASSERT_TRUE(workspace_.Checks()->SaveBeat(kCtx, beat));
  };
  for (int i = 0; i < 10; ++i) save(fmt::format("2026-06-01T10:{:02}:00Z", i), "up");
  save("2026-06-01T10:20:00Z", "pending");
  save("2026-06-01T10:21:00Z", "pending");
  // Lies outside the day asked first and must not be counted there; the Berlin periods at the end
  // use it.
  save("2026-03-31T12:00:00Z", "up");

  auto plan = PlanReportIn(kCtx, workspace_, "en", {.kind = "monitor", .id = id}, {.kind = "day"},
                           clock_, {});
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_EQ(plan->monitors, 1);
  EXPECT_EQ(plan->targets, 1);
  EXPECT_EQ(plan->checks, 12);
  // Ten "up" and two "pending" checks make 12 rows. A row is the name "abc" (3), the method "get"
  // (3), the URL (20) and a fixed 96: 122 bytes, 1'464 in all.
  EXPECT_EQ(plan->bytes, 12 * (3 + 3 + 20 + 96));
  // 23 hours before 12:00Z on June 1 is 13:00Z on May 31, hence the first date.
  EXPECT_EQ(plan->file_base, "abc-monitoring-2026-05-31-2026-06-01");

  // A folder without monitors is a valid scope: the plan succeeds with zeros, even for "all",
  // which has no first check to start from.
  auto empty = PlanReportIn(kCtx, workspace_, "en", {.kind = "folder", .id = "Empty"},
                            {.kind = "all"}, clock_, {});
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_EQ(empty->targets, 0);
  EXPECT_EQ(empty->checks, 0);
  EXPECT_EQ(empty->bytes, 0);

  // Local midnight of April 1 in Berlin lies in the UTC day of March 31: only day rollups (from
  // 32 calendar days on) reach back to the check of that day's noon.
  const ReportClock berlin{.now = clock_.now, .zone = date::locate_zone("Europe/Berlin")};
  // April 1 to May 1 is 31 dates, one short of day rollups; May 2 makes it 32. The period starts
  // at 22:00Z on March 31, ten hours after the stored check, so only a rollup of that whole UTC
  // day brings it in.
  for (auto [to, rows] : {std::pair{"2026-05-01", 0}, std::pair{"2026-05-02", 1}}) {
    auto spanned = PlanReportIn(kCtx, workspace_, "en", {.kind = "monitor", .id = id},
                                {.kind = "custom", .from = "2026-04-01", .to = to}, berlin, {});
    ASSERT_TRUE(spanned) << spanned.error().Message();
    EXPECT_EQ(spanned->checks, rows) << to;
  }
}

}  // namespace
}  // namespace dravo::app
