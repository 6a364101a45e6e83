#include "platform/certcheck/decline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include "domain/certcheck/errors.h"
#include "platform/certcheck/golden_test_support.h"

namespace dravo::certcheck {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using testdata::GoldenReport;

// What a test expects of a problem: the parts that tell problems apart in a decline.
struct Seen {
  Seen(std::string k, std::string h, std::string p = "", std::string v = "", std::string r = "",
       int d = 0)
      : kind(std::move(k)),
        host(std::move(h)),
        platform(std::move(p)),
        versions(std::move(v)),
        reason(std::move(r)),
        days(d) {}
  std::string kind;
  std::string host;
  std::string platform;
  std::string versions;
  std::string reason;
  int days = 0;
  friend bool operator==(const Seen&, const Seen&) = default;
};

std::vector<Seen> SeenOf(const std::vector<Problem>& problems) {
  std::vector<Seen> out;
  for (const Problem& p : problems) {
    out.push_back(
        {p.kind.String(), p.host, p.platform.String(), p.versions, p.reason.String(), p.days});
  }
  return out;
}

void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{" << s.kind << " " << s.host << " " << s.platform << " '" << s.versions << "' "
      << s.reason << " " << s.days << "}";
}

Cell Bad(std::string_view reason) { return Cell{"x", Tone(kToneBad), "", Reason(reason)}; }
Cell Ok() { return Cell{"ok", Tone(kToneOK), "", Reason()}; }

// A reachable row like the report's first one, under another host, every verdict accepted.
ServerRow AcceptedRow(const Report& report, const std::string& host) {
  ServerRow row = report.servers.rows.front();
  row.host = host;
  for (Cell& cell : row.cells) cell = Ok();
  row.expiry.tone = Tone(kToneNeutral);
  return row;
}

void Expiring(const Report& report, ServerRow& row, hours left) {
  row.expiry.tone = Tone(kToneWarn);
  row.expires = report.generated_at + left;
}

struct CompareCase {
  std::string name;
  std::function<std::optional<Report>()> previous;
  std::function<Report()> current;
  std::vector<Seen> want;
};

TEST(CompareTest, KeepsOnlyProblemsThePreviousReportDidNotHave) {
  const std::vector<CompareCase> cases = {
      {"a new platform rejection and a new expiry follow in kind order",
       [] { return GoldenReport("android_7_only"); },
       [] {
         Report r = GoldenReport("root_missing_on_android_and_ios");
         ServerRow b = AcceptedRow(r, "b.example.test");
         Expiring(r, b, hours(24 * 10 + 5));
         r.servers.rows.push_back(b);
         return r;
       },
       {{"rejected", "www.example.test", "ios", "iOS 12", "authority"},
        {"expiring", "b.example.test", "", "", "", 10}}},
      {"an expired host that is also rejected is only expired",
       [] { return std::nullopt; },
       [] { return GoldenReport("expired_leaf"); },
       {{"expired", "expired.example.test"}}},
      {"three failing Android columns give one problem for the first",
       [] { return std::nullopt; },
       [] {
         Report r = GoldenReport("stores_missing");
         auto& cells = r.servers.rows.front().cells;
         cells[0] = Bad(kReasonHostname);
         cells[1] = Bad(kReasonAuthority);
         cells[2] = Bad(kReasonOther);
         return r;
       },
       {{"rejected", "www.example.test", "android", "Android 7.0–7.1", "hostname"}}},
      {"expiring then expired is new; a host still expiring is not",
       [] { return GoldenReport("expiring_25h"); },
       [] {
         Report r = GoldenReport("expiring_25h");
         r.servers.rows.front().expiry.tone = Tone(kToneBad);
         return r;
       },
       {{"expired", "www.example.test"}}},
      {"a rejection on another range or for another reason is not new",
       [] { return GoldenReport("root_missing_on_android_and_ios"); },
       [] {
         Report r = GoldenReport("root_missing_on_android_and_ios");
         auto& cells = r.servers.rows.front().cells;
         cells[0] = Ok();
         cells[1] = Bad(kReasonExpired);
         cells[2] = Ok();
         cells[3] = Bad(kReasonHostname);
         return r;
       },
       {}},
      {"unreachable then rejected is new",
       [] { return GoldenReport("none_responded"); },
       [] {
         Report r = GoldenReport("none_responded");
         ServerRow row = AcceptedRow(GoldenReport("all_ok"), "gone.example.test");
         row.cells[1] = Bad(kReasonAuthority);
         r.servers.columns = GoldenReport("all_ok").servers.columns;
         r.servers.rows = {row};
         return r;
       },
       {{"rejected", "gone.example.test", "ios", "iOS 15+", "authority"}}},
      {"without a previous report every problem is new",
       [] { return std::nullopt; },
       [] { return GoldenReport("none_responded"); },
       {{"unreachable", "gone.example.test"}, {"unreachable", "down.example.test"}}},
      {"problems are grouped by kind across rows",
       [] { return std::nullopt; },
       [] {
         Report r = GoldenReport("stale_sources");
         Expiring(r, r.servers.rows[0], hours(47));
         ServerRow rejected = AcceptedRow(r, "bad.example.test");
         rejected.cells[0] = Bad(kReasonAuthority);
         r.servers.rows.insert(r.servers.rows.begin(), rejected);
         return r;
       },
       {{"unreachable", "down.example.test"},
        {"unreachable", "reset.example.test"},
        {"rejected", "bad.example.test", "android", "Android 7.0+", "authority"},
        {"expiring", "www.example.test", "", "", "", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Report> previous = c.previous();
    Report current = c.current();
    Decline d = Compare(SetID("s1"), previous ? &*previous : nullptr, current);
    EXPECT_EQ(SeenOf(d.problems), c.want);
    EXPECT_EQ(d.Worse(), !c.want.empty());
    EXPECT_EQ(d.set_id, SetID("s1"));
    EXPECT_EQ(d.title, current.title);
    EXPECT_EQ(d.checked_at, current.generated_at);
  }
}

TEST(CompareTest, AnUnreachableHostCountsOnlyWhenItsFailureIsBad) {
  Report r = GoldenReport("none_responded");
  r.servers.rows[0].failure.tone = Tone(kToneMuted);
  EXPECT_EQ(SeenOf(Problems(r)), (std::vector<Seen>{{"unreachable", "down.example.test"}}));
}

TEST(CompareTest, MainOfADeclineWithoutProblemsIsEmpty) {
  Report ok = GoldenReport("all_ok");
  Decline d = Compare(SetID("s1"), &ok, ok);
  EXPECT_FALSE(d.Worse());
  EXPECT_EQ(d.Main(), Problem{});

  Report expired = GoldenReport("expired_leaf");
  Decline worse = Compare(SetID("s1"), &ok, expired);
  EXPECT_EQ(worse.Main().kind, kProblemExpired);
  EXPECT_EQ(worse.Main().expires, *expired.servers.rows[1].expires);
}

TEST(DaysBetweenTest, CountsWholeDays) {
  const base::Time from = base::FromUnixMillis(1780272000000);
  struct Case {
    base::Time to;
    int want;
  };
  const std::vector<Case> cases = {
      {from + hours(23) + minutes(59), 0},
      {from + hours(48), 2},
      {from + hours(24 * 30), 30},
      {from - hours(1), 0},
      {base::Time{}, 0},
      {from, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DaysBetween(from, c.to), c.want);
}

TEST(SnapshotTest, PacksTheReportAndIsStaleForOtherVersions) {
  Report report = GoldenReport("android_7_only");
  auto snapshot = NewSnapshot(SetID("s1"), report);
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->set_id, SetID("s1"));
  EXPECT_EQ(snapshot->checked_at, report.generated_at);
  EXPECT_EQ(snapshot->version, kReportVersion);
  EXPECT_EQ(snapshot->tone, report.tone);
  EXPECT_EQ(snapshot->headline, report.headline);
  EXPECT_EQ(snapshot->report, EncodeReport(report));
  EXPECT_EQ(DecodeReport(snapshot->report), report);
  EXPECT_FALSE(snapshot->Stale());
  snapshot->version = 2;
  EXPECT_TRUE(snapshot->Stale());
}

}  // namespace
}  // namespace dravo::certcheck
