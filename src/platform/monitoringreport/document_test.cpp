/*
 * Checks the document at two levels: whole pages are rendered to a string and searched for exact
 * fragments, while headings, tiles, periods and monitor lists are compared piece by piece. The
 * small builders fill single report entries, and SmallReport combines them into one input whose
 * names, messages and bodies carry markup characters and secrets for the page test to look for.
 * Expected texts are the English and Russian wordings themselves, so a change of wording fails
 * here too. One test switches the current language of the whole process and puts it back.
 */
#include "platform/monitoringreport/document.h"

#include <gtest/gtest.h>

#include <set>

#include "l10n/lang.h"
#include "platform/monitoringreport/document_test_support.h"

namespace dravo::monitoringreport {
namespace {

using testing::Rendered;

using std::chrono::hours;
using std::chrono::minutes;

// Takes the parsed time without a check, so the literal must be a valid RFC 3339 time.
base::Time At(std::string_view rfc3339) { return *base::ParseTime(rfc3339); }

uptime::TargetID Id(std::string_view id) { return uptime::TargetID(id); }

// Gives every successful check the same response time, so the percentiles are known in advance and
// exist only if some check succeeded. With 100 checks and 3 down there are 97 samples. Causes stay
// empty for the caller to fill.
uptime::Tally TallyOf(std::int64_t checks, std::int64_t down, double ms) {
  uptime::Tally t;
  t.checks = checks;
  t.up = checks - down;
  t.down = down;
  for (std::int64_t i = 0; i < checks - down; ++i) t.latency.Observe(ms);
  return t;
}

// Method and address may be left out where only the id and the name matter; interval and pause are
// set by the caller.
uptime::ReportMonitor Monitor(std::string_view id, std::string name, std::string method = "",
                              std::string url = "") {
  uptime::ReportMonitor m;
  m.id = Id(id);
  m.name = std::move(name);
  m.method = std::move(method);
  m.url = std::move(url);
  return m;
}

// An empty name stands for checks whose server isn't known.
uptime::ServerTally Server(std::string name, std::int64_t checks, std::int64_t failures) {
  uptime::ServerTally s;
  s.server = std::move(name);
  s.checks = checks;
  s.failures = failures;
  return s;
}

// `server_failures` is the part of `failures` that fell on `server`; an empty name with 0 means
// that no server is told. The cause is always put on one monitor.
uptime::CauseTally CauseOf(std::string cause, std::int64_t failures, std::string server,
                           std::int64_t server_failures) {
  uptime::CauseTally c;
  c.cause = std::move(cause);
  c.failures = failures;
  c.monitors = 1;
  c.server = std::move(server);
  c.server_failures = server_failures;
  return c;
}

// Two monitors over one day: one with three failures in an incident and an unstable window,
// one paused without checks.
Input SmallReport(std::string language) {
  Input in;
  in.language = std::move(language);
  // Half an hour after the period ends, which lets a test tell the build time in the footer from
  // the period's end.
  in.generated = {At("2026-03-04T09:30:00Z"), "UTC"};
  in.scope.kind = "folder";
  // The ampersand must come out as "&amp;" wherever the name is shown.
  in.scope.name = "Shop & co";
  in.scope.hosts = {"api.example.com"};
  in.csv.name = "shop.csv";
  in.csv.rows = 100;
  in.csv.bytes = 4096;
  // A hash of full length, of which the footer may show only the first twelve characters.
  in.csv.sha256 = std::string(64, 'a');
  // The masked word is planted below in the incident's message and in the kept body, and the page
  // must show it in neither.
  in.mask = Mask({"sekrit"});
  uptime::Report& r = in.report;
  // Exactly 24 hours, but across midnight, so texts about the period have to name two days.
  r.period = {At("2026-03-03T09:00:00Z"), At("2026-03-04T09:00:00Z"), nullptr};

  uptime::MonitorReport orders;
  orders.monitor = Monitor("m1", "Orders <api>", "GET", "https://api.example.com/orders");
  orders.monitor.interval_seconds = 60;
  orders.tally = TallyOf(100, 3, 120);
  orders.first = r.period.from;
  orders.incidents = 1;
  // One cell for each hour from 09:00, so cell 5 is the hour from 14:00, when the incident below
  // starts; its 3 failures are all that the monitor has.
  orders.cells.assign(24, uptime::Cell{uptime::CellState::kOK, 0});
  orders.cells[5] = {uptime::CellState::kDown, 3};
  orders.unstable = {0};
  orders.models = true;
  uptime::MonitorReport users;
  users.monitor = Monitor("m2", "Users");
  users.monitor.paused = true;
  users.cells.assign(24, uptime::Cell{});
  // The list takes copies, so both monitors must be complete before this line.
  r.monitors = {orders, users};

  // Equals the tally of the first monitor, since the paused one has no checks. The causes below, 2
  // and 1, add up to its 3 failures.
  r.total = TallyOf(100, 3, 120);
  r.total.causes.counts[0] = 2;
  r.total.causes.counts[1] = 1;
  // The columns meet at midnight, splitting the period into 15 and 9 hours; the second one has no
  // data.
  r.columns = {{At("2026-03-03T09:00:00Z"), At("2026-03-04T00:00:00Z"), 110, 480, true},
               {At("2026-03-04T00:00:00Z"), At("2026-03-04T09:00:00Z"), 0, 0, false}};
  r.incident_count = 1;
  // Matches the length of the only incident group, which gives "1 · 15 min 00 s" on the tile.
  r.downtime = minutes(15);
  uptime::IncidentGroup group;
  group.start = At("2026-03-03T14:00:00Z");
  group.end = group.start + minutes(15);
  group.monitors = {Id("m1")};
  group.cause = "timeout";
  // Holds two secrets of different kinds: the value of api_key, which the mask was not told about,
  // and the word it was given. Both have to vanish from the page.
  group.first.message = l10n::Phrase::Literal("no answer from /orders?api_key=abc&q=sekrit");
  group.servers = {"api.example.com:443"};
  r.incidents = {group};
  // 2 of the 3 failures are on the named server, which makes the 66.7% of the expected headline.
  r.causes = {CauseOf("timeout", 2, "api.example.com:443", 2), CauseOf("server-error", 1, "", 0)};
  r.causes[1].codes = {{503, 1}};
  // Both entries together give the 100 checks and 3 failures of the total; the nameless one holds
  // the failure without a server.
  r.servers = {Server("api.example.com:443", 99, 2), Server("", 1, 1)};
  r.servers[1].causes.counts[0] = 1;
  uptime::Instability window;
  window.monitor_id = Id("m1");
  // The window starts with the incident and lasts beyond its 15 minutes.
  window.from = At("2026-03-03T14:00:00Z");
  window.to = At("2026-03-03T14:40:00Z");
  window.checks = 40;
  window.failures = 3;
  window.streak = 2;
  window.servers = {{"api.example.com:443", 40, 3}};
  r.unstable = {window};
  // A model change whose kept body holds the secret.
  uptime::ShapeEvent shape;
  shape.monitor_id = Id("m1");
  shape.at = At("2026-03-03T15:00:00Z");
  shape.total = 1;
  shape.paths = {{"note", "type", {"number"}, {"string"}}};
  shape.first_after = {shape.at, "api.example.com:443", 200, minutes(0), "x1"};
  // Copied first and renamed after, so that the two examples differ only in their exchange. Only
  // "x1" gets a kept body below; "x0" has none.
  shape.last_before = shape.first_after;
  shape.last_before->exchange_id = "x0";
  r.shapes = {shape};
  contract::ExcerptLine line;
  line.number = 1;
  line.key = "\"note\"";
  // Secret and markup stand in one value, so that masking and escaping are both needed on the same
  // text.
  line.value = "\"sekrit <b>\"";
  line.kind = "string";
  line.marked = true;
  in.bodies["x1"] = {true, {{line}, 1, 0, 1, false}};
  return in;
}

// Moves on by one character after each match, so overlapping matches count: "aa" is found twice in
// "aaa".
std::size_t Occurrences(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Every element that is opened is closed in order; returns the first fault.
std::string Unbalanced(const std::string& html) {
  // These elements have no closing tag and so never go on the stack.
  static const std::set<std::string> kVoid = {"meta", "br", "input", "link", "img"};
  std::vector<std::string> open;
  // Treats each "<" as the start of a tag. This works because text on the page has to be escaped:
  // a raw "<api>" in a name would be taken for an opened element and reported as a fault.
  for (auto at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    // Skips the doctype, which opens nothing.
    if (html.compare(at, 2, "<!") == 0) continue;
    bool closing = html[at + 1] == '/';
    auto name_at = at + (closing ? 2 : 1);
    // The name ends at the first space or ">", so attributes are left out of the comparison.
    auto name_end = html.find_first_of(" >", name_at);
    std::string name = html.substr(name_at, name_end - name_at);
    if (kVoid.contains(name)) continue;
    if (!closing) {
      open.push_back(name);
    } else if (open.empty() || open.back() != name) {
      // For "<b><i></b>" this gives "unexpected </b> at 6", because "i" is still the innermost
      // open element.
      return "unexpected </" + name + "> at " + std::to_string(at);
    } else {
      open.pop_back();
    }
  }
  // Names the innermost element left open; an empty string means that all is balanced.
  return open.empty() ? "" : "unclosed <" + open.back() + ">";
}

// The second-level headings in document order, without a count.
std::vector<std::string> Headings(const std::string& html) {
  std::vector<std::string> out;
  // Finds only headings without attributes; 4 is the length of "<h2>".
  for (auto at = html.find("<h2>"); at != std::string::npos; at = html.find("<h2>", at + 1)) {
    // The text stops at the next tag, so a count in a span of its own is cut off, and the space
    // before it is trimmed below.
    auto end = html.find('<', at + 4);
    std::string text = html.substr(at + 4, end - at - 4);
    while (text.ends_with(' ')) text.pop_back();
    out.push_back(text);
  }
  return out;
}

TEST(ReportDocument, ASelfContainedPageInEitherLanguage) {
  struct Case {
    std::string language, lang;
    std::vector<std::string> headings;
    std::string headline, incidents_count, meta_period, footer;
  };
  // Both cases use the same data, so only wording and number format may differ, such as "97.00%"
  // and "97,00 %". The region in "ru-RU" must not reach the page's lang attribute.
  const Case cases[] = {
      {"en",
       "en",
       {"By hour", "Key facts", "Monitors", "Response time by day", "Incidents", "Failures",
        "Instability", "Response model changes", "How it was counted", "Raw data"},
       "Availability for the period: 97.00%: 3 of 100 checks failed, 66.7% of them on "
       "api.example.com.",
       "1 · 15 min 00 s",
       "Mar 3, 09:00 — Mar 4, 2026, 08:59",
       "Varnholt Dravo 1.4.0 · built Mar 4, 2026, 09:30 · CSV SHA-256 aaaaaaaaaaaa…"},
      {"ru-RU",
       "ru",
       {"По часам", "Главное", "Мониторы", "Время ответа по дням", "Инциденты", "Сбои",
        "Нестабильность", "Изменения модели ответа", "Как считали", "Исходные данные"},
       "Доступность за период: 97,00 %: не прошли 3 из 100 проверок, 66,7 % из них на "
       "api.example.com.",
       "1 · 15 мин 00 с",
       "3 марта, 09:00 — 4 марта 2026, 08:59",
       "Varnholt Dravo 1.4.0 · построен 4 марта 2026, 09:30 · CSV SHA-256 aaaaaaaaaaaa…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    const std::string html = Rendered(SmallReport(c.language));
    EXPECT_EQ(Unbalanced(html), "");
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"" + c.lang + "\">"));
    EXPECT_EQ(Occurrences(html, "<style"), 1u);
    // The quotes of the policy are expected in escaped form, since the policy stands inside an
    // attribute.
    EXPECT_EQ(Occurrences(html,
                          "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                          "&#39;none&#39;; style-src &#39;unsafe-inline&#39;\">"),
              1u);
    // Each of these would load something from outside, run code or lead away from the page.
    for (std::string_view banned :
         {"<script", "<img", "<link", "<a ", "url(", "http-equiv=\"refresh"}) {
      EXPECT_EQ(html.find(banned), std::string::npos) << banned;
    }
    EXPECT_EQ(Headings(html), c.headings);
    EXPECT_NE(html.find("<p class=\"headline bad\"><span>" + c.headline + "</span></p>"),
              std::string::npos);
    EXPECT_NE(html.find("<span class=\"cnt\">" + c.incidents_count + "</span>"), std::string::npos);
    EXPECT_NE(html.find("<dd>" + c.meta_period + "</dd>"), std::string::npos);
    EXPECT_NE(html.find("<footer><p>" + c.footer + "</p></footer>"), std::string::npos);
    // Texts from monitors and checks are escaped, and secrets masked, wherever they stand.
    EXPECT_EQ(html.find("Orders <api>"), std::string::npos);
    // Goes with the line above: the raw name must be absent and the escaped one present, so a page
    // that just lost the name fails as well.
    EXPECT_NE(html.find("<b>Orders &lt;api&gt;</b>"), std::string::npos);
    EXPECT_EQ(html.find("sekrit"), std::string::npos);
    EXPECT_EQ(html.find("api_key=abc"), std::string::npos);
    EXPECT_NE(html.find("Shop &amp; co"), std::string::npos);
  }
}

// The sink fails on its second piece. The count must still be 2 at the end, which shows that no
// piece is offered after an error.
TEST(ReportDocument, AWriteErrorStopsTheDocumentAndIsTheCause) {
  int pieces = 0;
  auto done = Render(
      [&](std::string_view) -> l10n::Result<void> {
        if (++pieces == 2) return std::unexpected(l10n::Error::Plain("disk full"));
        return {};
      },
      "Varnholt Dravo", "1.4.0", SmallReport("en"));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().Message(), "couldn’t build the HTML report: disk full");
  EXPECT_EQ(pieces, 2);
}

// Writes a view made by hand, without Build, so a test can set just the fields it needs.
std::string Written(const View& v) {
  std::string out;
  auto done = Write(
      [&](std::string_view piece) -> l10n::Result<void> {
        out += piece;
        return {};
      },
      v);
  EXPECT_TRUE(done);
  return out;
}

// Long tables may break across printed pages and many bars hide their values, from one above
// the limits on.
TEST(ReportDocument, LongTablesAndDensePlots) {
  // The first round stands exactly on the limits of 40 monitors, 30 incidents and 16 bars, where
  // nothing changes; the second is one above each. Two tables then become long, hence 2 * extra,
  // and one plot becomes dense.
  for (std::size_t extra : {0u, 1u}) {
    View v;
    v.monitors.resize(40 + extra);
    v.incidents.rows.resize(30 + extra);
    v.latency.any = true;
    v.latency.bars.resize(16 + extra);
    const std::string html = Written(v);
    EXPECT_EQ(Occurrences(html, "<div class=\"wrap long\">"), 2 * extra);
    EXPECT_EQ(Occurrences(html, "<div class=\"cols dense\""), extra);
    EXPECT_EQ(Unbalanced(html), "");
  }
  // A report on one chain monitor leaves the incidents to the chain's own section.
  View v;
  v.incidents.rows.resize(1);
  // A view with almost no data still writes seven section headings; setting chain_scope takes away
  // exactly one of them.
  EXPECT_EQ(Occurrences(Written(v), "<h2>"), 7u);
  v.chain_scope = true;
  EXPECT_EQ(Occurrences(Written(v), "<h2>"), 6u);
}

// The rows stand for 99.95%, 99.5%, 98.5% and 100%. Only the first shows tile and headline apart:
// the tile follows the grade, while the headline turns to "warn" at any failure.
TEST(ReportDocument, HeadlineAndTilesFollowTheGrade) {
  const Formatter f("en", {});
  struct Case {
    std::int64_t checks, down;
    std::string availability_tone, headline_tone;
  };
  // 99.95% is a normal grade but a period with failures is never told as fine.
  const Case cases[] = {
      {10000, 5, "ok", "warn"},
      {1000, 5, "warn", "warn"},
      {1000, 15, "bad", "bad"},
      {1000, 0, "ok", "ok"},
  };
  for (const auto& c : cases) {
    uptime::Report r;
    r.total = TallyOf(c.checks, c.down, 50);
    EXPECT_EQ(Metrics(f, r)[0].tone, c.availability_tone) << c.down;
    EXPECT_EQ(Headline(f, r).second, c.headline_tone) << c.down;
  }

  uptime::Report empty;
  EXPECT_EQ(Headline(f, empty),
            (std::pair<std::string, std::string>{"No checks in this period.", "muted"}));
  // Tuples let all six tiles be compared at once, order included.
  std::vector<std::tuple<std::string, std::string, std::string>> tiles;
  for (const auto& m : Metrics(f, empty)) tiles.emplace_back(m.value, m.label, m.tone);
  EXPECT_EQ(tiles, (std::vector<std::tuple<std::string, std::string, std::string>>{
                       {"—", "availability, no checks", "muted"},
                       {"—", "response time, no successful checks", "muted"},
                       {"0", "checks, 0 monitors", ""},
                       {"0", "incidents", "ok"},
                       {"0", "monitors unstable", ""},
                       {"0", "model changes", ""},
                   }));
}

TEST(ReportDocument, OnlyAServerWithMoreThanHalfTheFailuresIsNamed) {
  const Formatter f("en", {});
  uptime::Report r;
  // Of 4 failures the nameless entry has 3 and is passed over, and the named one has 2, exactly
  // half, so no server may be told.
  r.total = TallyOf(100, 4, 50);
  r.servers = {Server("", 10, 3), Server("a:443", 90, 2)};
  EXPECT_EQ(Headline(f, r).first, "Availability for the period: 96.00%: 4 of 100 checks failed.");
  r.servers[1].failures = 3;  // 3 of 4 after a nameless majority
  r.servers[0].failures = 1;
  // The server is told as "a", without the port it has in the report.
  EXPECT_EQ(Headline(f, r).first,
            "Availability for the period: 96.00%: 4 of 100 checks failed, 75.0% of them on a.");
  // At the edge: 2 of 4 is not more than half, 3 of 5 is, and with no failures at all there is
  // nobody to name.
  EXPECT_FALSE(LeadServer({Server("a", 9, 2)}, 4));
  EXPECT_TRUE(LeadServer({Server("a", 9, 3)}, 5));
  EXPECT_FALSE(LeadServer({Server("a", 9, 0)}, 0));
}

TEST(ReportDocument, HeadingsOfEachScope) {
  const Formatter f("en", {});
  // Joins title and description into one string, so that a single comparison covers both along
  // with the order of the parts.
  auto texts = [&](const Scope& scope, std::size_t monitors) {
    auto [title, description] = Heading(f, monitors, scope);
    return title.str() + " | " + description.str();
  };
  EXPECT_EQ(texts({.kind = "host", .name = "api<1>", .folders = {"A", "B"}, .stands = {"prod"}}, 2),
            "Monitoring: <code>api&lt;1&gt;</code> | 2 monitors · folders: A, B · stand prod");
  // The space at the end of the address has to be trimmed, and the monitor count is passed but
  // must not appear.
  EXPECT_EQ(texts({.kind = "monitor", .name = "Orders", .method = "GET", .url = "https://x/ "}, 1),
            "Monitoring: Orders | <code>GET https://x/</code>");
  // Two hosts and two stands ask for the plural wording, one monitor for the singular, and the
  // count comes last.
  EXPECT_EQ(
      texts({.kind = "folder", .name = "Shop", .hosts = {"a", "b"}, .stands = {"s1", "s2"}}, 1),
      "Monitoring: Shop | Folder “Shop” · hosts <code>a</code>, <code>b</code> · stands s1, "
      "s2 · 1 monitor");
}

TEST(ReportDocument, PeriodsAndTheZone) {
  const Formatter utc("en", {At("2026-03-04T09:30:00Z"), ""});
  // Midnight to midnight is one day, because the end itself doesn't belong to the period.
  EXPECT_EQ(PeriodTitle(utc, At("2026-03-03T00:00:00Z"), At("2026-03-04T00:00:00Z")),
            "Mar 3, 2026");
  EXPECT_EQ(PeriodTitle(utc, At("2026-03-03T09:00:00Z"), At("2026-03-04T09:00:00Z")),
            "Mar 3 — Mar 4, 2026");
  EXPECT_EQ(utc.Shared().ZoneName(), "UTC+00:00");

  // With no language in the input, the process's current one is used. It is changed only around
  // Build and put back before the expectations, so other tests aren't affected.
  Input in = SmallReport("");
  in.generated.zone = "";
  const std::string previous = l10n::Current();
  l10n::Set("ru");
  View v = Build("Varnholt Dravo", "1.4.0", in);
  l10n::Set(previous);
  EXPECT_EQ(v.lang, "ru");
  EXPECT_EQ(v.meta[1].value, "UTC+00:00");
  // Must equal the number of entries in the label table of document.cpp. It also notices a
  // repeated name, which would make the map smaller than the table.
  EXPECT_EQ(v.l.size(), 71u);
  EXPECT_EQ(v.l["hours"], "По часам");

  // A language the catalogue doesn't know falls back to English.
  in.language = "xx";
  // Clears the file name but sets a hash afterwards: the footer has to leave the hash out, because
  // the name decides.
  in.csv = CSVFile();
  in.csv.sha256 = "abc";
  v = Build("Varnholt Dravo", "1.4.0", in);
  EXPECT_EQ(v.lang, "en");
  EXPECT_EQ(v.footer, "Varnholt Dravo 1.4.0 · built Mar 4, 2026, 09:30");
  // With a name the hash appears, and one of three characters is shown whole though the footer
  // asks for twelve.
  in.csv.name = "x.csv";
  EXPECT_EQ(Build("Varnholt Dravo", "1.4.0", in).footer,
            "Varnholt Dravo 1.4.0 · built Mar 4, 2026, 09:30 · CSV SHA-256 abc…");
}

TEST(ReportDocument, MonitorLists) {
  const Formatter f("en", {});
  uptime::Report r;
  // Names are added out of order, so that a sorted result can't come from the order of insertion,
  // and one of them carries a "<" to be escaped.
  for (std::string_view name : {"e", "d", "c", "b", "a", "f", "g", "h", "i", "j"}) {
    uptime::MonitorReport m;
    m.monitor.id = Id(name);
    m.monitor.name = "n" + std::string(name) + (name == "a" ? "<" : "");
    r.monitors.push_back(m);
  }
  const MonitorIndex index(r);
  // The total is given as 2 although the index has ten monitors: "all monitors" depends on the
  // number passed in, not on the index.
  EXPECT_EQ(MonitorList(f, index, 2, {Id("a"), Id("b")}).str(),
            "all monitors <span class=\"muted\">· 2</span>");
  EXPECT_EQ(MonitorList(f, index, 10, {Id("e"), Id("d"), Id("c"), Id("b"), Id("a")}).str(),
            "na&lt;, nb, nc and 2 more <span class=\"muted\">· 5</span>");
  // A single monitor is named even when it is the whole report, and gets no count.
  EXPECT_EQ(MonitorList(f, index, 1, {Id("a")}).str(), "na&lt;");
  // An unknown id and an empty list both give an empty text, without a count.
  EXPECT_EQ(MonitorList(f, index, 10, {Id("missing")}).str(), "");
  EXPECT_EQ(MonitorList(f, index, 10, {}).str(), "");
}

}  // namespace
}  // namespace dravo::monitoringreport
