/*
 * Runs hand-written beats of a single monitor through ReportBuilder and checks the model changes
 * in the finished report. Answers turns a string of letters into beats of one server, and Feed
 * merges the beats by time, adds them to a fresh builder and returns its report. Tests that need a
 * dropped exchange, an acceptance or a shared instant edit the beats between the two steps.
 */
#include <gtest/gtest.h>

#include "domain/uptime/report_builder.h"

namespace dravo::uptime {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

// Falls on a UTC midnight, so the 24 hours of kDay are one calendar date.
const base::Time kFrom = base::FromUnixMillis(1'709'596'800'000);
const ReportPeriod kDay{kFrom, kFrom + hours(24)};

// Beats a minute apart; each letter of `prints` is a fingerprint, upper case where the beat shows
// a change of 3 paths against the reference, lower case where it matches.
std::vector<Beat> Answers(std::string_view server, std::string_view prints, int start_minute) {
  std::vector<Beat> beats;
  for (std::size_t i = 0; i < prints.size(); ++i) {
    Beat beat;
    beat.monitor_id = TargetID("a");
    beat.at = kFrom + minutes(start_minute + static_cast<int>(i));
    beat.status = "up";
    beat.server = std::string(server);
    beat.exchange_id = std::string(server) + std::to_string(start_minute + i);
    const char c = prints[i];
    // Both cases of a letter give the same fingerprint: 'B' and 'b' are one model and differ only
    // in whether the beat reports a change.
    beat.print = static_cast<std::uint64_t>(std::tolower(c));
    if (std::isupper(c)) beat.shape.total = 3;
    beats.push_back(beat);
  }
  return beats;
}

Report Feed(std::vector<Beat> beats) {
  // Stable, so beats of the same minute stay in the order they were inserted; the tests with two
  // servers rely on it.
  std::stable_sort(beats.begin(), beats.end(),
                   [](const Beat& x, const Beat& y) { return x.at < y.at; });
  ReportMonitor row;
  // Must match the id set in Answers, as FinishShapes fills in counts only for monitors the
  // builder knows.
  row.id = TargetID("a");
  ReportBuilder builder(kDay, {row});
  for (const Beat& beat : beats) builder.Add(beat);
  return std::move(builder).Finish({});
}

TEST(ReportShapesTest, AnEventNamesTheBeatsAroundTheChange) {
  auto beats = Answers("s", "aaBB", 0);
  const Report kept = Feed(beats);
  ASSERT_EQ(kept.shapes.size(), 1u);
  const ShapeEvent& event = kept.shapes[0];
  EXPECT_EQ(event.at, beats[2].at);
  EXPECT_EQ(event.print, 'b');
  EXPECT_EQ(event.total, 3);
  EXPECT_EQ(event.after, 2);
  EXPECT_EQ(event.first_after.at, beats[2].at);
  ASSERT_TRUE(event.last_before);
  EXPECT_EQ(event.last_before->at, beats[1].at);
  ASSERT_EQ(event.servers.size(), 1u);
  EXPECT_EQ(event.servers[0].before, 2);
  EXPECT_EQ(event.Before(), 2);
  EXPECT_TRUE(kept.monitors[0].models);
  EXPECT_EQ(kept.monitors[0].shapes, 1);
  EXPECT_EQ(kept.monitors[0].shapes_open, 1);

  // The last beat before the change lost its exchange: the kept one before it stands in.
  beats[1].dropped = true;
  const Report dropped = Feed(beats);
  EXPECT_EQ(dropped.shapes[0].last_before->at, beats[0].at);
  EXPECT_EQ(dropped.shapes[0].last_before->exchange_id, beats[0].exchange_id);
}

TEST(ReportShapesTest, AModelFirstSeenWithoutAChangeStartsItsEventLater) {
  // The model is first seen at minute 2, but the first beat reporting a change is at minute 4 and
  // starts the event. The count of 4 still takes in minutes 2 to 5.
  const Report report = Feed(Answers("s", "aabbBb", 0));
  ASSERT_EQ(report.shapes.size(), 1u);
  EXPECT_EQ(report.shapes[0].at, kFrom + minutes(4));
  EXPECT_EQ(report.shapes[0].after, 4);
}

TEST(ReportShapesTest, ServersThatKeepTheOldModelAreListedAsOthers) {
  // At minute 1 x comes before y, so y has 1 beat when the event starts and its beats of minutes
  // 1, 2 and 3 count as later.
  auto beats = Answers("x", "aBBBB", 0);
  auto y = Answers("y", "aaaa", 0);
  beats.insert(beats.end(), y.begin(), y.end());
  const Report stays = Feed(beats);
  ASSERT_EQ(stays.shapes.size(), 1u);
  ASSERT_EQ(stays.shapes[0].others.size(), 1u);
  EXPECT_EQ(stays.shapes[0].others[0].server, "y");
  EXPECT_EQ(stays.shapes[0].others[0].checks, 3);  // y's beats after the change

  // Once y answers with the new model it moves from the others to the servers, with its 4 old
  // answers as `before`.
  auto follows = Answers("y", "B", 10);
  beats.insert(beats.end(), follows.begin(), follows.end());
  const Report joined = Feed(beats);
  EXPECT_TRUE(joined.shapes[0].others.empty());
  ASSERT_EQ(joined.shapes[0].servers.size(), 2u);
  EXPECT_EQ(joined.shapes[0].servers[1].server, "y");
  EXPECT_EQ(joined.shapes[0].servers[1].since, kFrom + minutes(10));
  EXPECT_EQ(joined.shapes[0].servers[1].before, 4);
}

TEST(ReportShapesTest, AcceptedEventsSortAfterOpenOnesWhichKeepTheirOrder) {
  // After the sort the models run a, B, C, B, C, so the event of B is created before that of C at
  // the same instant.
  auto beats = Answers("s", "aBBCC", 0);
  beats[3].at = beats[1].at;  // C appears at the same instant as B
  beats[3].server = "t";
  auto d = Answers("s", "DD", 30);
  d[1].shape.accepted_at = kFrom + hours(1);  // a later beat of D carries the acceptance
  beats.insert(beats.end(), d.begin(), d.end());
  const Report report = Feed(beats);
  ASSERT_EQ(report.shapes.size(), 3u);
  EXPECT_EQ(report.shapes[0].print, 'b');
  EXPECT_EQ(report.shapes[1].print, 'c');
  EXPECT_EQ(report.shapes[2].print, 'd');
  EXPECT_EQ(report.shapes[2].accepted_at, kFrom + hours(1));
  EXPECT_EQ(report.ShapesOpen(), 2);
  EXPECT_EQ(report.monitors[0].shapes_open, 2);
}

}  // namespace
}  // namespace dravo::uptime
