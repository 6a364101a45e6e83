/*
 * Checks the report's view builders by filling uptime::Report by hand and comparing the exact
 * strings they return. Small helpers supply periods, monitors and windows with consistent figures,
 * and each test then changes a field or two and builds the view again to hit both sides of a
 * limit. Later expectations in a test therefore depend on the changes made before them. Most
 * strings are checked in English, with Russian used where month names, plural forms or cause names
 * matter.
 */
#include "platform/monitoringreport/sections.h"

#include <gtest/gtest.h>

namespace dravo::monitoringreport {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

const Formatter kEn("en", {});
const Formatter kRu("ru", {});

// The parse result is dereferenced unchecked, so the text must be a valid RFC 3339 time.
base::Time At(std::string_view rfc3339) { return *base::ParseTime(rfc3339); }

uptime::ReportPeriod Period(std::string_view from, base::Time::duration span) {
  return {At(from), At(from) + span, nullptr};
}

// Up is derived from the other two so the tally adds up; down must not exceed checks. No latencies
// or cells are filled in, and with the default arguments the monitor has no checks at all.
uptime::MonitorReport MonitorNamed(std::string id, std::int64_t checks = 0, std::int64_t down = 0) {
  uptime::MonitorReport m;
  m.monitor.id = uptime::TargetID(id);
  m.monitor.name = "Monitor " + id;
  m.monitor.method = "GET";
  m.monitor.url = "https://x/" + id;
  m.tally.checks = checks;
  m.tally.down = down;
  m.tally.up = checks - down;
  return m;
}

// The fixed 2 failures in 10 checks are what the 20.0% share in the instability test comes from.
// Streak and servers are left for the test to set.
uptime::Instability Window(std::string id, base::Time from, base::Time::duration length) {
  uptime::Instability w;
  w.monitor_id = uptime::TargetID(id);
  w.from = from;
  w.to = from + length;
  w.checks = 10;
  w.failures = 2;
  return w;
}

// Lets two related fields be compared in one expectation, so a failure prints both.
std::pair<std::string, std::string> Both(std::string a, std::string b) {
  return {std::move(a), std::move(b)};
}

// Reduces ticks to label and span pairs, which can be compared and printed as a whole.
std::vector<std::pair<std::string, std::string>> Marks(const std::vector<Tick>& ticks) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& t : ticks) out.emplace_back(t.label, t.span);
  return out;
}

TEST(ReportBand, HourCellsUpToFourteenDaysThenDays) {
  uptime::Report r;
  // 14 days are 336 hours, the longest period still drawn by hour.
  r.period = Period("2026-03-01T00:00:00Z", hours(14 * 24));
  BandView band = BandOf(kEn, r);
  EXPECT_EQ(band.title, "By hour");
  EXPECT_EQ(band.columns, "grid-template-columns:repeat(336,minmax(0,1fr))");
  EXPECT_EQ(band.unit, "cell is an hour, row is a monitor");
  // One second over the limit switches to days, and the started fifteenth day gets a full column
  // of its own.
  r.period.to += seconds(1);
  band = BandOf(kEn, r);
  EXPECT_EQ(band.title, "By day");
  EXPECT_EQ(band.columns, "grid-template-columns:repeat(15,minmax(0,1fr))");
  EXPECT_EQ(band.unit, "cell is a day, row is a monitor");
}

TEST(ReportBand, ANewDayStartsWithAGapAndAMark) {
  uptime::Report r;
  // Four hourly cells, two on each side of midnight, so the third cell is the first of 4 March.
  r.period = Period("2026-03-03T22:00:00Z", hours(4));
  auto a = MonitorNamed("a", 4);
  a.cells = {
      {uptime::CellState::kOK, 0}, {uptime::CellState::kOK, 0}, {}, {uptime::CellState::kWarn, 1}};
  auto b = MonitorNamed("b", 4);
  b.cells = {{}, {}, {uptime::CellState::kOK, 0}, {uptime::CellState::kDown, 1}};
  r.monitors = {a, b};
  BandView band = BandOf(kEn, r);
  ASSERT_EQ(band.rows.size(), 2u);
  // The gap class belongs to the column, not to the state: it appears in the third cell of both
  // rows, alone where that cell has no data and after the state where it has.
  EXPECT_EQ(band.rows[0].cells, (std::vector<std::string>{"o", "o", "s", "w"}));
  EXPECT_EQ(band.rows[1].cells, (std::vector<std::string>{"", "", "o s", "d"}));
  EXPECT_EQ(Marks(band.ticks),
            (std::vector<std::pair<std::string, std::string>>{{"Tue 3", "grid-column:span 2"},
                                                              {"Wed 4", "grid-column:span 2"}}));
  EXPECT_EQ(band.hidden, "");
}

TEST(ReportBand, MarksMondaysThenFirstsOfMonths) {
  // 4 March 2026 is a Wednesday; its Mondays follow on days 5, 12, 19 and 26.
  EXPECT_EQ(Marks(Ticks(Period("2026-03-04T00:00:00Z", hours(30 * 24)), kEn)),
            (std::vector<std::pair<std::string, std::string>>{{"Mar 4", "grid-column:span 5"},
                                                              {"Mar 9", "grid-column:span 7"},
                                                              {"Mar 16", "grid-column:span 7"},
                                                              {"Mar 23", "grid-column:span 7"},
                                                              {"Mar 30", "grid-column:span 4"}}));
  // 55 days end on Monday 27 April: its one day has no room for a date and keeps only its line.
  EXPECT_EQ(Marks(Ticks(Period("2026-03-04T00:00:00Z", hours(55 * 24)), kEn)).back(),
            Both("", "grid-column:span 1"));
  std::vector<std::string> labels;
  // At 180 days the marks move to the first of each month, again with one for the start. The
  // period ends in mid-July, so July is the last.
  for (const auto& t : Ticks(Period("2026-01-15T00:00:00Z", hours(180 * 24)), kRu)) {
    labels.push_back(t.label);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"15 янв", "1 фев", "1 мар", "1 апр", "1 мая", "1 июн",
                                              "1 июл"}));
}

TEST(ReportBand, ShowsFortyMonitorsAndCountsTheRest) {
  uptime::Report r;
  r.period = Period("2026-03-03T00:00:00Z", hours(24));
  // One monitor over the limit of 40, and none has failures yet, so the note can say so.
  for (int i = 0; i < 41; ++i) r.monitors.push_back(MonitorNamed(std::to_string(i), 10));
  EXPECT_EQ(BandOf(kEn, r).rows.size(), 40u);
  EXPECT_EQ(BandOf(kEn, r).hidden, "1 more monitor without failures");
  // A single failure in the hidden monitor changes the wording, as the note may no longer claim
  // there are none.
  r.monitors.back().tally.down = 1;
  EXPECT_EQ(BandOf(kEn, r).hidden, "1 more monitor in the table below");
  // Exactly 40 monitors are left, so nothing is hidden and the note is empty.
  r.monitors.pop_back();
  EXPECT_EQ(BandOf(kEn, r).hidden, "");
  // 45 monitors hide 5, a number that needs the Russian genitive plural.
  for (int i = 0; i < 5; ++i) r.monitors.push_back(MonitorNamed("x" + std::to_string(i), 10, 1));
  EXPECT_EQ(BandOf(kRu, r).hidden, "ещё 5 мониторов в таблице ниже");
}

TEST(ReportMonitors, RowsTellLateStartsInstabilityAndModels) {
  uptime::Report r;
  r.period = Period("2026-03-03T00:00:00Z", hours(24));
  // The two 30-minute windows tie for longest, and the shorter one comes first so that merely
  // taking the first position would fail.
  r.unstable = {Window("a", At("2026-03-03T01:00:00Z"), minutes(10)),
                Window("a", At("2026-03-03T03:00:00Z"), minutes(30)),
                Window("a", At("2026-03-03T05:00:00Z"), minutes(30))};
  auto late = MonitorNamed("a", 100, 1);
  late.monitor.interval_seconds = 60;
  // With a 60-second interval the limit is one hour, so 90 minutes is late.
  late.first = r.period.from + minutes(90);
  late.unstable = {0, 1, 2, 7};  // a position outside the list is passed over
  late.shapes = 3;
  late.shapes_open = 1;
  auto slow = MonitorNamed("b", 5);
  // Twice 45 minutes is 90, the same as the first check below. Equal is not late, so this row
  // expects an empty sub.
  slow.monitor.interval_seconds = 45 * 60;
  slow.first = r.period.from + minutes(90);
  slow.models = true;
  auto untracked = MonitorNamed("c", 5);
  // Shapes without models: the accepted count must win over the untracked text.
  untracked.shapes = 2;
  auto paused = MonitorNamed("d");
  paused.monitor.paused = true;
  auto chain = MonitorNamed("e");
  chain.monitor.chain = uptime::ChainOutline{std::nullopt, {{}, {}, {}}};
  r.monitors = {late, slow, untracked, paused, chain};

  auto rows = MonitorsOf(kEn, r);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].sub, "first check Mar 3, 01:30 · 100 checks");
  EXPECT_EQ(rows[0].availability, "99.00%");
  EXPECT_EQ(rows[0].tone, "warn");
  EXPECT_EQ(rows[0].unstable, "unstable");
  // Three of the four positions are in range; one is named and the other 2 are counted.
  EXPECT_EQ(rows[0].unstable_sub, "Mar 3, 30 min and 2 more windows");
  EXPECT_EQ(Both(rows[0].shapes, rows[0].shapes_tone), Both("3 · not accepted", "warn"));
  // Checks were made but no latencies recorded, so the percentiles fall back to a dash.
  EXPECT_EQ(rows[0].p50, "—");

  EXPECT_EQ(rows[1].sub, "");
  EXPECT_EQ(rows[1].unstable, "—");
  EXPECT_EQ(Both(rows[1].shapes, rows[1].shapes_tone), Both("—", ""));
  EXPECT_EQ(Both(rows[2].shapes, rows[2].shapes_tone), Both("2 · accepted", "muted"));

  EXPECT_FALSE(rows[3].has_data);
  EXPECT_EQ(rows[3].availability, "no data");
  EXPECT_EQ(rows[3].sub, "paused for the whole period");
  EXPECT_EQ(rows[4].sub, "no checks in this period");
  // A chain shows its number of steps in place of the method and URL that MonitorNamed filled in.
  EXPECT_EQ(rows[4].request, "chain · 3 steps");
  EXPECT_EQ(rows[1].request, "GET https://x/b");
}

TEST(ReportLatency, ScalesAndBars) {
  EXPECT_EQ(HeightStyle(3, 8), "height:37.5%");
  EXPECT_EQ(HeightStyle(9, 8), "height:100.0%");
  uptime::Report r;
  r.period = Period("2026-03-09T00:00:00Z", hours(48));
  // The second column is not ok; had its 9000 counted, the axis would top out at 9,000 instead of
  // 500.
  r.columns = {{At("2026-03-09T00:00:00Z"), At("2026-03-10T00:00:00Z"), 120, 480, true},
               {At("2026-03-10T00:00:00Z"), At("2026-03-11T00:00:00Z"), 0, 9000, false}};
  LatencyView view = LatencyOf(kEn, r);
  EXPECT_TRUE(view.any);
  EXPECT_EQ(view.axis, (std::vector<std::string>{"500", "250", "0"}));
  EXPECT_EQ(view.bars[0].label, "Mon 9");
  // 480 of 500 is 96%, and the p50 of 120 is 24%.
  EXPECT_EQ(view.bars[0].height, "height:96.0%");
  EXPECT_EQ(view.bars[0].low, "height:24.0%");
  EXPECT_FALSE(view.bars[1].ok);
  EXPECT_EQ(view.bars[1].height, "");
  // Past 1000 the scale goes up to the next whole second, here 2000.
  r.columns[0].p95 = 1200;
  EXPECT_EQ(LatencyOf(kEn, r).axis, (std::vector<std::string>{"2,000", "1,000", "0"}));
  // Now no column is ok, so the maximum stays 0 and there is nothing to draw.
  r.columns[0].ok = false;
  EXPECT_FALSE(LatencyOf(kEn, r).any);

  // From 32 days on, columns are weeks named by their days.
  r.period = Period("2026-03-02T00:00:00Z", hours(40 * 24));
  r.columns = {{At("2026-03-02T00:00:00Z"), At("2026-03-09T00:00:00Z"), 1, 2, true}};
  EXPECT_EQ(LatencyOf(kEn, r).bars[0].label, "Mar 2–8");
}

TEST(ReportIncidents, TonesNotesAndMaskedCauses) {
  Input in;
  in.mask = Mask({"s3cr3t"});
  uptime::Report& r = in.report;
  r.period = Period("2026-03-03T00:00:00Z", hours(24));
  r.monitors = {MonitorNamed("a", 10, 1), MonitorNamed("b", 10, 1)};
  // Set apart from the groups on purpose of the count line: the groups last 22 min 01 s together,
  // yet the expected total is this 40 min.
  r.downtime = minutes(40);
  auto group = [&](base::Time::duration length) {
    uptime::IncidentGroup g;
    g.start = At("2026-03-03T10:00:00Z");
    g.end = g.start + length;
    g.monitors = {uptime::TargetID("a"), uptime::TargetID("b")};
    g.first.message = l10n::Phrase::Literal("bad token s3cr3t");
    return g;
  };
  // The first two groups sit on either side of the ten-minute limit: exactly 10 minutes has no
  // tone, one second more is bad. The last two are short, so their tone and note come from the
  // flags set below.
  r.incidents = {group(minutes(10)), group(minutes(10) + seconds(1)), group(minutes(1)),
                 group(minutes(1))};
  // An open incident is bad however short it is.
  r.incidents[2].open = true;
  r.incidents[3].started_before = true;
  r.incidents[3].servers = {"a:443"};
  const MonitorIndex index(r);
  IncidentsView view = IncidentsOf(index, kEn, in);
  EXPECT_EQ(view.count, "4 · 40 min 00 s");
  ASSERT_EQ(view.rows.size(), 4u);
  EXPECT_EQ(view.rows[0].tone, "");
  EXPECT_EQ(view.rows[0].start, "Mar 3, 10:00:00");
  EXPECT_EQ(view.rows[0].duration, "10 min 00 s");
  EXPECT_EQ(view.rows[1].tone, "bad");
  EXPECT_EQ(Both(view.rows[2].tone, view.rows[2].note),
            Both("bad", "not over by the end of the period"));
  EXPECT_EQ(Both(view.rows[3].tone, view.rows[3].note),
            Both("", "from the start of the period; began earlier"));
  EXPECT_EQ(view.rows[3].number, 4);
  // The configured mask must also reach text carried inside a phrase, not only plain fields.
  EXPECT_EQ(view.rows[0].cause, "bad token ••••••••");
  // The group lists both monitors of the report, so they are summed up instead of named.
  EXPECT_EQ(view.rows[0].monitors.str(), "all monitors <span class=\"muted\">· 2</span>");
  EXPECT_EQ(view.rows[0].servers.str(), "<span class=\"muted\">unknown</span>");
  // The port is dropped from the server name.
  EXPECT_EQ(view.rows[3].servers.str(), "<code>a</code>");

  r.incidents.clear();
  EXPECT_TRUE(IncidentsOf(index, kEn, in).rows.empty());
  EXPECT_EQ(IncidentsOf(index, kEn, in).count, "");
}

TEST(ReportFailures, CausesAndServers) {
  uptime::Report r;
  // Both servers have checks but no failures, and the report's total is still empty.
  r.servers = {{"api:443", 90, 0, {}}, {"", 5, 0, {}}};
  EXPECT_TRUE(FailuresOf(kEn, r).causes.empty());  // no failures: no tables, servers or not
  EXPECT_TRUE(FailuresOf(kEn, r).servers.empty());

  r.total.checks = 100;
  r.total.down = 15;
  uptime::CauseTally server_error;
  server_error.cause = "server-error";
  server_error.failures = 15;
  server_error.monitors = 2;
  server_error.server = "api:443";
  server_error.server_failures = 12;
  server_error.codes = {{503, 12}, {502, 3}};
  uptime::CauseTally odd;
  // An unrecognised cause must still get a row, named Other, and with no codes its detail stays
  // empty.
  odd.cause = "no-such-cause";
  r.causes = {server_error, odd};
  r.servers = {{"api:443", 90, 0, {}}, {"other:8443", 3, 3, {}}, {"", 5, 0, {}}};
  FailuresView view = FailuresOf(kEn, r);
  EXPECT_EQ(view.count, "15");
  ASSERT_EQ(view.causes.size(), 2u);
  EXPECT_EQ(view.causes[0].name, "5xx code");
  EXPECT_EQ(view.causes[0].detail, "503 — 12, 502 — 3");
  EXPECT_EQ(view.causes[0].server, "api — 12");
  EXPECT_EQ(view.causes[0].bar, "width:100.0%");
  EXPECT_EQ(view.causes[0].share, "100.0%");
  EXPECT_EQ(Both(view.causes[1].name, view.causes[1].detail), Both("Other", ""));
  // A named server without failures stays; the nameless one without failures goes.
  ASSERT_EQ(view.servers.size(), 2u);
  EXPECT_EQ(view.servers[0].server, "api");
  // Own share is the server's failures over its own checks: 0 of 90 here, 3 of 3 for the next one.
  EXPECT_EQ(view.servers[0].own, "0.00%");
  EXPECT_EQ(view.servers[1].own, "100.00%");

  // With failures the nameless server comes back as unknown. Its own share stays blank, though it
  // has 5 checks.
  r.servers.back().failures = 2;
  view = FailuresOf(kEn, r);
  ASSERT_EQ(view.servers.size(), 3u);
  EXPECT_FALSE(view.servers[2].known);
  EXPECT_EQ(view.servers[2].server, "unknown");
  EXPECT_EQ(view.servers[2].note, "Other");
  EXPECT_EQ(view.servers[2].own, "");
  uptime::CauseCounts counts;
  // Two causes tie at 2, which pins down the one that is named.
  counts.counts[3] = 2;
  counts.counts[5] = 2;
  EXPECT_EQ(TopCause(kRu, counts), "DNS");
}

TEST(ReportUnstable, SharesAndChartsOfTheFirstThreeMonitors) {
  uptime::Report r;
  r.period = Period("2026-03-03T00:00:00Z", hours(24));
  for (std::string id : {"a", "b", "c", "d"}) {
    auto m = MonitorNamed(id, 10, 2);
    m.cells.assign(24, {uptime::CellState::kOK, 0});
    // The position is the list's size before the push, so this line must come before the window is
    // added.
    m.unstable = {static_cast<std::int64_t>(r.unstable.size())};
    r.unstable.push_back(Window(id, At("2026-03-03T06:00:00Z"), minutes(2)));
    r.monitors.push_back(m);
  }
  // 8 is the highest hourly count and so sets the full height; the 3 in the next hour is 37.5% of
  // it.
  r.monitors[0].cells[6] = {uptime::CellState::kDown, 8};
  r.monitors[0].cells[7] = {uptime::CellState::kWarn, 3};
  r.monitors[0].unstable.push_back(99);  // outside the list
  r.unstable[0].streak = 4;
  // These straddle the 10% mark: 1 of 10 is not notable, 101 of 1,000 is. The nameless server
  // shows only its failures.
  r.unstable[0].servers = {{"a:443", 10, 1}, {"b:443", 1000, 101}, {"", 4, 2}};
  const MonitorIndex index(r);
  UnstableView view = UnstableOf(index, kEn, r);
  EXPECT_EQ(view.count, "4 monitors");
  ASSERT_EQ(view.rows.size(), 4u);
  EXPECT_EQ(view.rows[0].window, "Mar 3, 06:00 — 06:02");
  EXPECT_EQ(view.rows[0].duration, "2 min");
  EXPECT_EQ(view.rows[0].share, "20.0%");
  ASSERT_EQ(view.rows[0].servers.size(), 3u);
  EXPECT_EQ(view.rows[0].servers[0].text, " — 1 of 10, ");
  EXPECT_FALSE(view.rows[0].servers[0].notable);  // exactly 10%
  EXPECT_TRUE(view.rows[0].servers[1].notable);   // 10.1%
  EXPECT_EQ(view.rows[0].servers[1].text, " — 101 of 1,000, ");
  EXPECT_EQ(Both(view.rows[0].servers[2].server, view.rows[0].servers[2].text),
            Both("unknown", " — 2"));

  // All four monitors have rows, but only the first three get charts.
  ASSERT_EQ(view.charts.size(), 3u);
  const HourlyChart& chart = view.charts[0];
  EXPECT_EQ(chart.title, "Monitor a: failures by hour");
  EXPECT_EQ(chart.height, "height is failures per hour, up to 8");
  EXPECT_EQ(chart.streak, "at most 4 failures in a row within the window");
  EXPECT_EQ(chart.bars[6].class_name, "d");
  EXPECT_EQ(chart.bars[6].height, "height:100.0%");
  EXPECT_EQ(chart.bars[7].height, "height:37.5%");
  // An hour without failures gives a bare 0, not the 0.0% that HeightStyle would print.
  EXPECT_EQ(chart.bars[0].height, "height:0");
  // Two minutes of a day are less than 0.3% wide.
  EXPECT_EQ(chart.windows, (std::vector<std::string>{"left:25.000%;width:0.300%"}));
  EXPECT_EQ(view.charts[2].title, "Monitor c: failures by hour");
}

}  // namespace
}  // namespace dravo::monitoringreport
