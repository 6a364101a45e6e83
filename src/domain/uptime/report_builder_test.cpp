/*
 * Checks the report figures from small hand-made beats and incidents up to a two-day fixture with
 * flapping, model changes and a chain. Check, Outage and Row make the inputs, and Build feeds them
 * to one builder and finishes it. The finishing tests cover grouping, clipping, sorting and which
 * rows keep cells. The last tests compare one builder fed directly with parts absorbed in row
 * order and with BuildReport on one and three readers, using the JSON of the report as the measure
 * of equality. They also cover cancellation and the choice among several errors.
 */
#include "domain/uptime/report_builder.h"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <set>

#include "domain/uptime/report_build.h"
#include "domain/uptime/report_test_support.h"
#include "domain/uptime/report_texts.h"
#include "l10n/lang.h"

namespace dravo::uptime {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// 2024-03-05 00:00:00 UTC.
const base::Time kFrom = base::FromUnixMillis(1'709'596'800'000);
// One UTC day, which the report splits into 24 hour cells. Its end is exclusive.
const ReportPeriod kDay{kFrom, kFrom + hours(24)};

// The name defaults to the id, so tests that don't care about names still get a stable order.
ReportMonitor Row(std::string id, std::string name = "") {
  ReportMonitor row;
  row.id = TargetID(id);
  row.name = name.empty() ? id : std::move(name);
  return row;
}

// A check of 40 ms whose code and cause follow the status: a failed one gets 503 and, unless a
// cause is given, a server error. Tests override the fields they need afterwards.
Beat Check(std::string_view id, base::Time at, std::string_view status, std::string server = "",
           std::string cause = "") {
  Beat beat;
  beat.monitor_id = TargetID(id);
  beat.at = at;
  beat.status = std::string(status);
  beat.server = std::move(server);
  beat.status_code = Failed(status) ? 503 : 200;
  beat.timing.total = milliseconds(40);
  beat.cause = Failed(status) && cause.empty() ? std::string(kCauseServerError) : cause;
  return beat;
}

// The id joins the monitor and the start, so two outages of one monitor stay distinct. An end of
// base::Time{} means that the incident is still open.
Incident Outage(std::string_view id, base::Time start, base::Time end, std::string cause = "",
                std::string server = "") {
  Incident incident;
  incident.id = std::string(id) + "@" + base::FormatTime(start);
  incident.monitor_id = TargetID(id);
  incident.started_at = start;
  incident.ended_at = end;
  incident.cause = std::move(cause);
  incident.server = std::move(server);
  return incident;
}

// Check fills in a cause for a failed status, so a failure without one has to be made by clearing
// it afterwards.
Beat Uncaused(Beat beat) {
  beat.cause.clear();
  return beat;
}

// Feeds the beats to a single builder without parts. Beats of different monitors may be mixed, as
// long as those of each monitor are in time order.
Report Build(const ReportPeriod& period, std::vector<ReportMonitor> rows,
             const std::vector<Beat>& beats, const std::vector<Incident>& incidents = {}) {
  ReportBuilder builder(period, std::move(rows));
  for (const Beat& beat : beats) builder.Add(beat);
  return std::move(builder).Finish(incidents);
}

// With 1000 checks one failure is 0.1%, so the cases sit on both sides of the bounds: 99.9% is
// still normal and 99.8% fair, 99.0% is still fair and 98.9% low. The tally and the free functions
// must agree. Without checks there is no availability and the grade is empty.
TEST(ReportTallyTest, GradesAtTheirBoundsExactly) {
  struct Case {
    std::int64_t failures;
    std::string_view grade;
  } cases[] = {{0, "normal"}, {1, "normal"}, {2, "fair"}, {10, "fair"}, {11, "low"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    Tally tally;
    for (std::int64_t i = 0; i < 1000; ++i) {
      tally.Count(Check("a", kFrom, i < c.failures ? "down" : "up"));
    }
    EXPECT_EQ(tally.Grade(), c.grade);
    EXPECT_EQ(GradeOf(*Availability(1000, c.failures)), c.grade);
  }
  EXPECT_EQ(Tally().Grade(), "");
  EXPECT_FALSE(Availability(0, 0));
}

// English must differ from the key and Russian from English, so an entry without its own words
// fails. The break point 0 stands for no break and gives an empty phrase, while -1 and 3 both have
// words.
TEST(ReportTallyTest, GradesCellsAndBreakPointsHaveWordsInEveryLanguage) {
  const std::vector<l10n::Phrase> phrases = {
      GradePhrase("normal"),        GradePhrase("fair"),        GradePhrase("low"),
      CellPhrase(CellState::kNone), CellPhrase(CellState::kOK), CellPhrase(CellState::kWarn),
      CellPhrase(CellState::kDown), BreakPointPhrase(-1),       BreakPointPhrase(3)};
  for (const auto& phrase : phrases) {
    SCOPED_TRACE(phrase.key());
    const std::string en = l10n::PhraseIn("en", phrase);
    const std::string ru = l10n::PhraseIn("ru", phrase);
    EXPECT_FALSE(en.empty());
    EXPECT_NE(en, phrase.key());
    EXPECT_NE(ru, en);
  }
  EXPECT_EQ(l10n::PhraseIn("en", BreakPointPhrase(3)), "step 3");
  EXPECT_TRUE(GradePhrase("").IsZero());
  EXPECT_TRUE(BreakPointPhrase(0).IsZero());
}

// Three of the eight checks count: the first at the period's start, the pending one and the
// failure without a cause. The others are a second too early, paused, unknown, of a monitor
// without a row, or exactly at the exclusive end.
TEST(ReportBuilderTest, CountsOnlyReportedStatusesInsideThePeriod) {
  const Report report = Build(kDay, {Row("a")},
                              {
                                  Check("a", kFrom - seconds(1), "up", "s1"),
                                  Check("a", kFrom, "up", "s1"),
                                  Check("a", kFrom + minutes(1), "paused", "s2"),
                                  Check("a", kFrom + minutes(2), "unknown", "s2"),
                                  Check("a", kFrom + minutes(3), "pending", "s1", "weird"),
                                  Uncaused(Check("a", kFrom + minutes(4), "down")),
                                  Check("b", kFrom + minutes(5), "down", "s1"),
                                  Check("a", kDay.to, "down", "s1"),
                              });
  const MonitorReport& a = report.monitors[0];
  EXPECT_EQ(a.tally.checks, 3);
  EXPECT_EQ(a.tally.pending, 1);
  EXPECT_EQ(a.tally.down, 1);
  EXPECT_EQ(a.first, kFrom);
  EXPECT_EQ(a.last, kFrom + minutes(4));
  // An unlisted cause and a failure without one count as unknown everywhere.
  EXPECT_EQ(a.tally.causes.Of(kCauseUnknown), 2);
  EXPECT_EQ(a.tally.causes.Total(), 2);
  ASSERT_EQ(report.causes.size(), 1u);
  EXPECT_EQ(report.causes[0].cause, kCauseUnknown);
  EXPECT_EQ(report.causes[0].failures, 2);
  EXPECT_EQ(report.causes[0].monitors, 1);
  EXPECT_EQ(report.servers[0].causes.Of(kCauseUnknown), 1);
  // The pending check never reached a latency histogram.
  EXPECT_EQ(a.tally.latency.Count(), 1);
  EXPECT_EQ(report.columns[0].ok, true);
  // No server saw the paused and unknown checks; the empty server sorts last.
  ASSERT_EQ(report.servers.size(), 2u);
  EXPECT_EQ(report.servers[0].server, "s1");
  EXPECT_EQ(report.servers[0].checks, 2);
  EXPECT_EQ(report.servers[0].failures, 1);
  EXPECT_EQ(report.servers[1].server, "");
  EXPECT_EQ(report.servers[1].failures, 1);
  // Failures without an incident make the cell warn and not go down. The pending check counts as a
  // failure here, which gives 2.
  EXPECT_EQ(a.cells[0].state, CellState::kWarn);
  EXPECT_EQ(a.cells[0].failures, 2);
}

// Each beat has an hour of its own, so each cell shows the effect of one property.
TEST(ReportBuilderTest, CellsWarnOnRemarksAndUnacceptedModelChanges) {
  Beat slow = Check("a", kFrom + minutes(10), "up");
  slow.remarks = kRemarkSlow;
  Beat shape_bit_only = Check("a", kFrom + hours(1), "up");
  // The shape bit among the remarks does not mark a cell; what counts is the beat's shape, as the
  // next two beats show.
  shape_bit_only.remarks = kRemarkShape;
  Beat changed = Check("a", kFrom + hours(2), "up");
  changed.shape.total = 2;
  Beat accepted = Check("a", kFrom + hours(3), "up");
  accepted.shape.total = 2;
  // An accepted change no longer warns, although its total is the same as in the beat before.
  accepted.shape.accepted_at = kFrom;
  const Report report = Build(kDay, {Row("a")}, {slow, shape_bit_only, changed, accepted});
  const auto& cells = report.monitors[0].cells;
  ASSERT_EQ(cells.size(), 24u);
  // A remark alone makes the cell warn with no failure counted.
  EXPECT_EQ(cells[0], (Cell{CellState::kWarn, 0}));
  EXPECT_EQ(cells[1].state, CellState::kOK);
  EXPECT_EQ(cells[2].state, CellState::kWarn);
  EXPECT_EQ(cells[3].state, CellState::kOK);
  // An hour without checks stays empty and is not taken for a good one.
  EXPECT_EQ(cells[4].state, CellState::kNone);
}

// The counts are chosen to force a tie and a cut: 504 leads with 7, 500 and 502 have 5 each and
// come in order of code, and 503 with 2 falls off the list of three.
TEST(ReportBuilderTest, CauseTalliesKeepTheThreeMostFrequentCodes) {
  std::vector<Beat> beats;
  base::Time at = kFrom;
  // Advances the shared clock by a second per beat, so the beats stay in time order across the
  // calls.
  auto fail = [&](int code, int times, std::string server) {
    for (int i = 0; i < times; ++i) {
      Beat beat = Check("a", at += seconds(1), "down", server);
      beat.status_code = code;
      beats.push_back(beat);
    }
  };
  fail(500, 5, "s2");
  fail(502, 5, "s1");
  fail(503, 2, "");
  fail(504, 7, "s3");
  // A failure with code 0 is no status code. It still counts, which gives 5 + 5 + 2 + 7 + 1 = 20
  // failures and 7 + 1 = 8 for s3.
  fail(0, 1, "s3");
  const Report report = Build(kDay, {Row("a"), Row("b")}, beats);
  ASSERT_EQ(report.causes.size(), 1u);
  const CauseTally& tally = report.causes[0];
  EXPECT_EQ(tally.failures, 20);
  // Row b has no failures and must not be counted.
  EXPECT_EQ(tally.monitors, 1);
  EXPECT_EQ(tally.server, "s3");
  EXPECT_EQ(tally.server_failures, 8);
  ASSERT_EQ(tally.codes.size(), 3u);
  EXPECT_EQ(tally.codes[0].code, 504);
  EXPECT_EQ(tally.codes[0].count, 7);
  EXPECT_EQ(tally.codes[1].code, 500);
  EXPECT_EQ(tally.codes[2].code, 502);
}

// Incidents form one group when they start in the same clock minute and share a cause. The starts
// at 59 and 60 seconds are one second apart but in different minutes, so they stay apart, while 0
// and 30 seconds join.
TEST(ReportFinishTest, ClipsAndGroupsIncidents) {
  const base::Time t = kFrom + hours(10);
  struct Case {
    std::string name;
    std::vector<Incident> incidents;
    // The number of groups expected; counted is the number of incidents in them, so two joined
    // incidents give 1 and 2.
    std::size_t groups;
    std::int64_t counted;
  } cases[] = {
      {"same minute and cause",
       {Outage("a", t, t + hours(1), "dns", "s1"),
        Outage("b", t + seconds(30), t + hours(1), "dns", "s2")},
       1,
       2},
      {"same minute, other causes",
       {Outage("a", t, t + hours(1), "dns"), Outage("b", t + seconds(30), t + hours(1), "tls")},
       2,
       2},
      {"neighbouring minutes",
       {Outage("a", t + seconds(59), t + hours(1)), Outage("b", t + seconds(60), t + hours(1))},
       2,
       2},
      {"both before the period",
       {Outage("a", kFrom - hours(2), kFrom + hours(1)),
        Outage("b", kFrom - hours(1), kFrom + hours(1))},
       2,
       2},
      {"ended at the start", {Outage("a", kFrom - hours(2), kFrom)}, 0, 0},
      {"unknown monitor", {Outage("z", t, t + hours(1))}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Report report = Build(kDay, {Row("a"), Row("b")}, {}, c.incidents);
    EXPECT_EQ(report.incidents.size(), c.groups);
    EXPECT_EQ(report.incident_count, c.counted);
    if (c.name == "same minute and cause") {
      EXPECT_EQ(report.incidents[0].monitors, (std::vector{TargetID("a"), TargetID("b")}));
      EXPECT_EQ(report.incidents[0].servers, (std::vector<std::string>{"s1", "s2"}));
      EXPECT_EQ(report.incidents[0].first.id, c.incidents[0].id);
    }
    if (c.name == "both before the period") {
      // Both starts are clipped to the period's start, yet the groups stay separate: grouping goes
      // by the true starts, which are an hour apart.
      EXPECT_EQ(report.incidents[0].start, kFrom);
      EXPECT_EQ(report.incidents[1].start, kFrom);
      EXPECT_TRUE(report.incidents[1].started_before);
    }
  }
}

// The first outage began five hours before the period and has no end. It is cut to the whole day,
// so the 24 cells are down and downtime is 24 hours, not 29.
TEST(ReportFinishTest, OpenIncidentsMarkCellsAndEndWithThePeriod) {
  const Report whole = Build(kDay, {Row("a")}, {Check("a", kFrom + hours(3), "down")},
                             {Outage("a", kFrom - hours(5), base::Time{}, "")});
  ASSERT_EQ(whole.incidents.size(), 1u);
  const IncidentGroup& group = whole.incidents[0];
  EXPECT_TRUE(group.started_before);
  EXPECT_TRUE(group.open);
  EXPECT_EQ(group.start, kDay.from);
  EXPECT_EQ(group.end, kDay.to);
  EXPECT_EQ(group.cause, kCauseUnknown);
  for (const Cell& cell : whole.monitors[0].cells) EXPECT_EQ(cell.state, CellState::kDown);
  // Down takes the place of the failed check's warning, but the cell keeps its failure count.
  EXPECT_EQ(whole.monitors[0].cells[3].failures, 1);
  EXPECT_EQ(whole.monitors[0].downtime, hours(24));

  // The outage from 10:30 to 12:00 marks cells 10 and 11. Its end is exclusive, so the hour
  // starting at 12:00 stays free. No checks are needed for a cell to be down.
  const Report ended = Build(kDay, {Row("a")}, {},
                             {Outage("a", kFrom + hours(10) + minutes(30), kFrom + hours(12)),
                              Outage("a", kFrom + hours(20), kDay.to)});
  const auto& cells = ended.monitors[0].cells;
  EXPECT_EQ(cells[9].state, CellState::kNone);
  EXPECT_EQ(cells[10].state, CellState::kDown);
  EXPECT_EQ(cells[11].state, CellState::kDown);
  EXPECT_EQ(cells[12].state, CellState::kNone);
  ASSERT_EQ(ended.incidents.size(), 2u);
  EXPECT_FALSE(ended.incidents[0].open);
  EXPECT_TRUE(ended.incidents[1].open);  // ended exactly at the period's end
}

// The same input goes through a builder with cells for both rows and through one that keeps them
// for the first row. Tallies, incidents and downtime must not depend on cells.
TEST(ReportFinishTest, RowsPastTheOnesWithCellsKeepTheirTotalsAlone) {
  const std::vector<Beat> beats = {Check("a", kFrom + hours(1), "up"),
                                   Check("b", kFrom + hours(2), "down"),
                                   Check("b", kFrom + hours(3), "up")};
  const std::vector<Incident> outages = {Outage("b", kFrom + hours(2), kFrom + hours(3))};
  const Report whole = Build(kDay, {Row("a"), Row("b")}, beats, outages);
  ReportBuilder builder(kDay, {Row("a"), Row("b")}, 1);
  for (const Beat& beat : beats) builder.Add(beat);
  const Report some = std::move(builder).Finish(outages);
  ASSERT_EQ(some.monitors.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const MonitorReport& mine = some.monitors[i];
    const MonitorReport& full = whole.monitors[i];
    ASSERT_EQ(mine.monitor.id, full.monitor.id);
    // The limit goes by the order of the rows passed in, not by that of the report, where b comes
    // first for its lower availability. That is why the id is compared here and not the position.
    EXPECT_EQ(mine.cells.size(), mine.monitor.id == TargetID("a") ? 24u : 0u);
    EXPECT_EQ(mine.tally.checks, full.tally.checks);
    EXPECT_EQ(mine.incidents, full.incidents);
    EXPECT_EQ(mine.downtime, full.downtime);
  }
  EXPECT_EQ(some.total.checks, whole.total.checks);
}

// Twelve rows over three days of checks every five minutes: sparse failures that give each row
// its own availability but to rows 3 and 4, which also share their name, bursts of flapping that
// close a window on rows 5 and 8 and leave one open at the end on rows 2, 9 and 10, no checks on
// row 11, outages on 6 and 11.
void Kept(std::vector<ReportMonitor>& rows, std::vector<Beat>& beats,
          std::vector<Incident>& incidents, base::Time from) {
  for (int i = 0; i < 12; ++i) {
    const std::string id = "m" + std::to_string(i);
    rows.push_back(Row(id, i == 3 || i == 4 ? "same" : id));
    if (i == 11) continue;
    // 864 checks five minutes apart fill 72 hours; the last is at 71:55.
    for (int n = 0; n < 864; ++n) {
      // Failures come at n = 0 and then at a step that grows with the row, from 50 checks on row 0
      // to 150 on row 10. Rows 3 and 4 both use 80.
      bool down = n % (50 + 10 * (i == 4 ? 3 : i)) == 0;
      // Twelve alternating checks from hour 25 on, followed by a long quiet stretch in which the
      // window closes.
      if ((i == 5 || i == 8) && n >= 300 && n < 312) down = n % 2 == 0;
      // Alternates from n = 850 up to the last check, so no quiet stretch follows and the window
      // is still open at the end.
      if ((i == 2 || i == 9 || i == 10) && n >= 850) down = n % 2 == 0;
      beats.push_back(Check(id, from + minutes(5 * n), down ? "down" : "up", "s"));
    }
  }
  incidents = {Outage("m6", from + hours(20), from + hours(22)),
               Outage("m11", from + hours(30), from + hours(31))};
}

// Compares a builder told which strips will be drawn with one that keeps them all. The cells must
// be exactly those of the drawn rows, the rest of the report the same, and the number of rows
// holding cells bounded along the way.
TEST(ReportFinishTest, KeptCellsAreTheDrawnStripsAndNoOthersAreHeld) {
  std::vector<ReportMonitor> rows;
  std::vector<Beat> beats;
  std::vector<Incident> incidents;
  Kept(rows, beats, incidents, kFrom);
  const ReportPeriod period{kFrom, kFrom + hours(72)};
  // Feeds the rows one part at a time, as BuildReport does. The builder comes by value because
  // Finish consumes it.
  auto through_parts = [&](ReportBuilder builder, std::size_t* most) {
    for (const ReportMonitor& row : rows) {
      ReportBuilder part = builder.Part(row.id);
      for (const Beat& beat : beats) {
        if (beat.monitor_id == row.id) part.Add(beat);
      }
      builder.Absorb(std::move(part));
      // Taken after each Absorb, because that is where surplus cells are dropped; a count after
      // Finish would miss a peak in between.
      if (most != nullptr) *most = std::max(*most, builder.RowsWithCells());
    }
    return std::move(builder).Finish(incidents);
  };
  const Report whole = through_parts(ReportBuilder(period, rows), nullptr);
  std::set<TargetID> unstable;
  for (const Instability& window : whole.unstable) unstable.insert(window.monitor_id);
  ASSERT_EQ(unstable.size(), 5u);  // the fixture's windows, closed and open

  struct Case {
    std::size_t ranked, unstable;
  } cases[] = {{0, 0}, {1, 1}, {4, 2}, {4, 4}, {2, 5}, {8, 0}, {40, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ranked << "/" << c.unstable);
    const ReportBuilder::KeptCells kept{.ranked = c.ranked, .unstable = c.unstable};
    std::size_t most = 0;
    const Report some = through_parts(ReportBuilder(period, rows, kept), &most);
    EXPECT_LE(most, c.ranked + c.unstable);
    // The strips a document draws: the first rows in order, the first monitors with windows.
    std::set<TargetID> drawn;
    for (std::size_t i = 0; i < std::min(c.ranked, whole.monitors.size()); ++i) {
      drawn.insert(whole.monitors[i].monitor.id);
    }
    std::set<TargetID> charted;
    for (const Instability& window : whole.unstable) {
      // The limit is on distinct monitors, not windows, so a monitor with several windows takes
      // one place.
      if (charted.size() < c.unstable) charted.insert(window.monitor_id);
    }
    drawn.insert(charted.begin(), charted.end());
    Report expected = whole;
    for (MonitorReport& row : expected.monitors) {
      if (!drawn.contains(row.monitor.id)) row.cells.clear();
    }
    ASSERT_EQ(some.monitors.size(), expected.monitors.size());
    std::size_t with_cells = 0;
    for (std::size_t i = 0; i < some.monitors.size(); ++i) {
      const MonitorReport& row = some.monitors[i];
      EXPECT_EQ(row.monitor.id, expected.monitors[i].monitor.id);
      EXPECT_TRUE(row.cells == expected.monitors[i].cells) << row.monitor.id.String();
      with_cells += row.cells.empty() ? 0 : 1;
    }
    // A row that is both ranked and charted is in the set once, so it must not be counted twice.
    EXPECT_EQ(with_cells, drawn.size());
    // Everything else as without kept cells.
    EXPECT_TRUE(ReportJSON(some) == ReportJSON(expected));
  }
  // The row without checks has its outage in its strip when it is drawn.
  const Report all =
      through_parts(ReportBuilder(period, rows, {.ranked = 12, .unstable = 0}), nullptr);
  const MonitorReport* idle = all.Monitor(TargetID("m11"));
  ASSERT_EQ(idle->cells.size(), 72u);
  EXPECT_EQ(idle->cells[30].state, CellState::kDown);
  EXPECT_EQ(idle->cells[29].state, CellState::kNone);
}

// The outages of a run from 0 to 60 and from 30 to 90 minutes, which makes 90 minutes and not 120,
// though they still count as two incidents.
TEST(ReportFinishTest, DowntimeIsTheUnionOfEachMonitorsOutages) {
  const base::Time t = kFrom + hours(10);
  // Overlapping outages of one monitor count once; two monitors down at once count twice, however
  // their starts fall into minutes.
  for (seconds b_start : {seconds(30), seconds(90)}) {
    SCOPED_TRACE(b_start.count());
    const Report report =
        Build(kDay, {Row("a"), Row("b")}, {},
              {Outage("a", t, t + hours(1)), Outage("a", t + minutes(30), t + minutes(90)),
               Outage("b", t + b_start, t + hours(1))});
    EXPECT_EQ(report.Monitor(TargetID("a"))->downtime, minutes(90));
    EXPECT_EQ(report.Monitor(TargetID("a"))->incidents, 2);
    EXPECT_EQ(report.Monitor(TargetID("b"))->downtime, hours(1) - b_start);
    // The total is summed over monitors. With b starting 30 seconds late it is 90:00 + 59:30 =
    // 149:30 minutes.
    EXPECT_EQ(report.downtime, minutes(90) + hours(1) - b_start);
  }
}

// Lowest availability comes first, so half with 5 of 10 good leads few with 6 of 11, though both
// have five failures. The two full rows tie and go by name against their row order, and idle,
// having no checks, comes last though it was passed first.
TEST(ReportFinishTest, SortsMonitorsAndServers) {
  std::vector<Beat> beats;
  for (int i = 0; i < 10; ++i) {
    beats.push_back(Check("full-b", kFrom + minutes(i), "up", "named"));
    beats.push_back(Check("full-a", kFrom + minutes(i), "up", "named"));
    beats.push_back(Check("half", kFrom + minutes(i), i % 2 ? "down" : "up"));
    beats.push_back(Check("few", kFrom + minutes(i), i < 5 ? "down" : "up"));
  }
  // One more good check separates few from half, which would otherwise tie at 50%.
  beats.push_back(Check("few", kFrom + hours(1), "up"));
  const Report report =
      Build(kDay, {Row("idle"), Row("full-b"), Row("full-a"), Row("half"), Row("few")}, beats);
  std::vector<std::string> order;
  for (const auto& m : report.monitors) order.push_back(m.monitor.id.String());
  EXPECT_EQ(order, (std::vector<std::string>{"half", "few", "full-a", "full-b", "idle"}));
  // The empty server with 10 failures comes after a named one with none.
  ASSERT_EQ(report.servers.size(), 2u);
  EXPECT_EQ(report.servers[0].server, "named");
  EXPECT_EQ(report.servers[1].failures, 10);
  EXPECT_EQ(report.total.checks, 41);
}

// The window starts an hour before the period and reaches 30 minutes into it. It is kept, but only
// the 30 minutes inside add to unstable time.
TEST(ReportFinishTest, UnstableTimeCountsOnlyTheWindowsInside) {
  ReportBuilder builder(kDay, {Row("a")});
  Instability window;
  window.monitor_id = TargetID("a");
  window.from = kFrom - hours(1);
  window.to = kFrom + minutes(30);
  builder.AddWindow(window);
  const Report report = std::move(builder).Finish({});
  EXPECT_EQ(report.UnstableTime(), minutes(30));
  // The monitor refers to the window by its position in the report's list.
  EXPECT_EQ(report.monitors[0].unstable, (std::vector<std::int64_t>{0}));
}

// Two days of checks every minute of three monitors (one a chain) with failure bursts that open
// unstable windows, servers that change, a model change and incidents.
void Busy(std::vector<ReportMonitor>& rows, testing::MemorySource& source) {
  // The ids differ in form, and one row is a chain, so plain, variant and chain accumulators pass
  // through the same merge.
  rows = {Row("web", "Web"), Row("api~stage", "API"), Row("chain", "Chain")};
  rows[1].target = {MonitorID("api"), "stage"};
  rows[2].chain = ChainOutline{ChainNode{}, {ChainNode{}, ChainNode{}}};
  for (const auto& row : rows) {
    for (int i = 0; i < 2 * 24 * 60; ++i) {
      const base::Time at = kFrom + minutes(i);
      // In each stretch of 180 minutes, minutes 100 to 111 fail except the multiples of 3: 8
      // failures in 12 checks, 16 times in the two days.
      const bool burst = i % 180 >= 100 && i % 180 < 112 && (i % 3 != 0);
      Beat beat =
          Check(row.id.String(), at, burst ? (i % 2 ? "down" : "pending") : "up",
                i % 7 == 0 ? "10.0.0.2:443" : "10.0.0.1:443", burst && i % 5 == 0 ? "timeout" : "");
      // Spreads the times over 20 to 919 ms, so the latency histograms fill more than one bucket.
      beat.timing.total = milliseconds(20 + (i * 37) % 900);
      if (i % 11 == 0) beat.remarks = kRemarkSlow;
      beat.exchange_id = "x" + std::to_string(i);
      beat.dropped = i % 4 == 0;
      // The model changes once per monitor, at minute 1500. The change is open until minute 2500,
      // when it becomes accepted, and in between it warns in the cells.
      beat.print = i < 1500 ? 1 : 2;
      if (i >= 1500) beat.shape.total = 3;
      if (i >= 2500) beat.shape.accepted_at = kFrom + minutes(2500);
      if (row.chain) {
        // A failing run of the chain breaks at step 2, and every 50th check signs in anew, which
        // is when signing in takes time.
        beat.chain = ChainBeat{.break_at = burst ? 2 : 0,
                               .auth = i % 50 == 0 ? AuthOutcome::kSignedIn : AuthOutcome::kReused,
                               .renewal = AuthOutcome::kNone,
                               .auth_total = milliseconds(i % 50 == 0 ? 120 : 0),
                               .steps = {milliseconds(30), milliseconds(60 + i % 40)}};
      }
      source.beats.push_back(beat);
    }
  }
  // The first two start in the same minute with the same cause and so join into one group. The
  // third began before the fixture's first check and has no end.
  source.incidents = {Outage("web", kFrom + minutes(100), kFrom + minutes(112), "server-error"),
                      Outage("chain", kFrom + minutes(100), kFrom + minutes(113), "server-error"),
                      Outage("api~stage", kFrom - hours(3), base::Time{}, "timeout", "s")};
}

// The report of one builder fed directly is the reference. Parts merged by hand, then BuildReport
// with one and three readers, must give the same JSON for both periods.
TEST(ReportBuildTest, OnePartOrThreeGiveTheSameReport) {
  std::vector<ReportMonitor> rows;
  testing::MemorySource source;
  Busy(rows, source);
  const auto* berlin = date::locate_zone("Europe/Berlin");
  // Hour cells, and day cells and columns in a zone.
  for (const ReportPeriod& period :
       {ReportPeriod{kFrom, kFrom + hours(48)},
        ReportPeriod{kFrom - hours(9 * 24) + minutes(30), kFrom + hours(11 * 24), berlin}}) {
    SCOPED_TRACE(period.Cells());
    ReportBuilder whole(period, rows);
    for (const Beat& beat : source.beats) whole.Add(beat);
    const Report expected_report = std::move(whole).Finish(source.incidents);
    const std::string expected = ReportJSON(expected_report);
    // Cells of the checks agree with the period's own numbering.
    const MonitorReport* web = expected_report.Monitor(TargetID("web"));
    // Hour 30 is after web's outage and inside the stretch with the change not yet accepted, so
    // the cell warns and is not down.
    EXPECT_EQ(web->cells[static_cast<std::size_t>(period.Cell(kFrom + hours(30)))].state,
              CellState::kWarn);

    ReportBuilder assembled(period, rows);
    // The parts are all made before any is fed, then filled side by side and absorbed in row
    // order, as the threads of BuildReport do.
    std::vector<ReportBuilder> parts;
    for (const auto& row : rows) parts.push_back(assembled.Part(row.id));
    for (const Beat& beat : source.beats) {
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].id == beat.monitor_id) parts[i].Add(beat);
      }
    }
    for (auto& part : parts) assembled.Absorb(std::move(part));
    EXPECT_EQ(ReportJSON(std::move(assembled).Finish(source.incidents)), expected);

    // One reader runs on the calling thread; three give each row its own thread.
    for (int readers : {1, 3}) {
      SCOPED_TRACE(readers);
      auto report = BuildReport(base::Context(), source, period, rows, readers);
      ASSERT_TRUE(report) << report.error().Message();
      EXPECT_EQ(ReportJSON(*report), expected);
      // The fixture exercises what the parts must rebase and merge.
      EXPECT_GE(report->unstable.size(), 3u);
      // One model change for each of the three monitors. A wrong shift of positions in Absorb
      // would show in the JSON comparison above.
      EXPECT_EQ(report->shapes.size(), 3u);
      const ChainReport& chain = *report->Monitor(TargetID("chain"))->chain;
      EXPECT_GT(chain.runs, 0);
      ASSERT_EQ(chain.incidents.size(), 1u);
      EXPECT_EQ(chain.incidents[0].Duration(), minutes(13));
      // The outages of web and chain form one group, and the open one of api~stage is the other.
      EXPECT_EQ(report->incidents.size(), 2u);
    }
  }
}

// The stop is requested before the call, so each reader sees it ahead of its first scan, and the
// error is returned before the incidents are read.
TEST(ReportBuildTest, ACancelledContextReadsNoMore) {
  testing::MemorySource source;
  std::stop_source stop;
  stop.request_stop();
  auto report = BuildReport(base::Context(stop.get_token()), source, kDay, {Row("a"), Row("b")});
  ASSERT_FALSE(report);
  EXPECT_TRUE(l10n::IsCanceled(report.error()));
  EXPECT_EQ(source.Calls(), 0);
}

// The scans of b and c both fail on separate threads, and either may finish first. The error of b
// must win because the slots are checked in row order.
TEST(ReportBuildTest, FirstErrorInRowOrderWins) {
  class Failing : public testing::MemorySource {
   public:
    l10n::Result<void> Scan(const base::Context& ctx, const HistoryQuery& query,
                            const std::function<l10n::Result<void>(const Beat&)>& each) override {
      // Reads the query alone and keeps no state, as several threads call it at once.
      if (query.monitors[0] != TargetID("ok")) {
        return std::unexpected(l10n::Error::Plain("scan " + query.monitors[0].String()));
      }
      return MemorySource::Scan(ctx, query, each);
    }
  } source;
  auto report = BuildReport(base::Context(), source, kDay, {Row("ok"), Row("b"), Row("c")}, 3);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().Message(), "scan b");
}

}  // namespace
}  // namespace dravo::uptime
