/*
 * Checks which key facts a report yields, in what order, and the exact English and Russian wording
 * of each. Small builders make monitors, incidents, unstable windows and model changes around one
 * fixed start time. The tests place them in an Input, index its monitors and compare either a
 * string of kinds or the finished HTML. The index holds pointers, so a test keeps the Input alive
 * for as long as it uses the index.
 */
#include "platform/monitoringreport/findings.h"

#include <gtest/gtest.h>

#include "l10n/phrase.h"

namespace dravo::monitoringreport {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

const Formatter kEn("en", {});
const Formatter kRu("ru", {});

// The result is dereferenced without a check, so pass only literals that are known to parse.
base::Time At(std::string_view rfc3339) { return *base::ParseTime(rfc3339); }
const base::Time kStart = At("2026-03-03T14:00:00Z");

uptime::MonitorReport MonitorOf(std::string id, std::string name) {
  uptime::MonitorReport m;
  m.monitor.id = uptime::TargetID(id);
  m.monitor.name = std::move(name);
  m.monitor.method = "GET";
  m.monitor.url = "https://api.example.com/" + id;
  return m;
}

// Only the length decides whether the group passes the ten-minute rule. Ids go in as given,
// duplicates included. The one server has port 443, which findings leave out of the printed name.
uptime::IncidentGroup Group(std::vector<std::string> ids, uptime::Duration length,
                            std::string message = "no answer") {
  uptime::IncidentGroup g;
  g.start = kStart;
  g.end = kStart + length;
  for (auto& id : ids) g.monitors.emplace_back(id);
  g.first.message = l10n::Phrase::Literal(std::move(message));
  g.servers = {"api.example.com:443"};
  return g;
}

// The figures match the expected sentences: 40 minutes, 3 failures of 40 checks. The servers are
// set apart from these totals, so a case must pass shares that add up by itself.
uptime::Instability Window(std::string id, std::vector<uptime::ServerShare> servers = {}) {
  uptime::Instability w;
  w.monitor_id = uptime::TargetID(id);
  w.from = kStart;
  w.to = kStart + minutes(40);
  w.checks = 40;
  w.failures = 3;
  w.servers = std::move(servers);
  return w;
}

// One changed path and a total of 1 leave nothing for an "and more" ending. Setting accepted_at is
// what makes Findings pass over the change.
uptime::ShapeEvent Shape(std::string id, bool accepted = false) {
  uptime::ShapeEvent e;
  e.monitor_id = uptime::TargetID(id);
  e.at = kStart;
  e.total = 1;
  e.paths = {{"$.id", "type", {"number"}, {"string"}}};
  if (accepted) e.accepted_at = kStart + minutes(5);
  e.servers = {{"api.example.com:443", kStart, 10}};
  return e;
}

// The mask is given one secret word, so a test can put it in a message and look for it in the
// output.
Input InputOf(std::vector<uptime::MonitorReport> monitors) {
  Input in;
  in.mask = Mask({"sekrit"});
  in.report.monitors = std::move(monitors);
  return in;
}

std::string Text(const Finding& f) { return f.lead.str() + " " + f.rest.str(); }

// Which kinds of facts a report yields, in order: u(nstable), i(ncident), s(hape).
std::string Kinds(const Input& in) {
  // The kind is told from the English wording: "unstable" is looked for first, then "response
  // model", and whatever is left counts as an incident. Names and messages in the cases must
  // therefore contain neither phrase.
  std::string out;
  for (const auto& f : Findings(MonitorIndex(in.report), kEn, in)) {
    std::string text = Text(f);
    out += text.find("unstable") != std::string::npos         ? 'u'
           : text.find("response model") != std::string::npos ? 's'
                                                              : 'i';
  }
  return out;
}

TEST(ReportFindings, WhichFactsAndInWhatOrder) {
  const auto one = std::vector{MonitorOf("a", "A")};
  const auto two = std::vector{MonitorOf("a", "A"), MonitorOf("b", "B")};
  struct Case {
    std::string name;
    std::vector<uptime::MonitorReport> monitors;
    std::vector<uptime::IncidentGroup> incidents;
    std::vector<uptime::ShapeEvent> shapes;
    std::size_t windows;
    std::string kinds;
  };
  // The limit is strict: 601 seconds make a fact and 600 make none. An incident of 11 minutes that
  // also takes down both monitors meets two rules but is listed once, at the earlier place, so the
  // kinds read "is" and not "isi".
  const std::vector<Case> cases = {
      {"long incident of one monitor", one, {Group({"a"}, minutes(10) + seconds(1))}, {}, 0, "i"},
      {"ten minutes is not long", one, {Group({"a"}, minutes(10))}, {}, 0, ""},
      {"one monitor is never all of two", one, {Group({"a", "a"}, minutes(1))}, {}, 0, ""},
      {"every monitor down comes after model changes",
       two,
       {Group({"a", "b"}, minutes(10))},
       {Shape("a")},
       0,
       "si"},
      {"long and every monitor is listed once, as long",
       two,
       {Group({"a", "b"}, minutes(11))},
       {Shape("a")},
       0,
       "is"},
      {"some monitors down briefly", two, {Group({"a"}, minutes(1))}, {}, 0, ""},
      {"accepted changes are no facts", one, {}, {Shape("a", true)}, 0, ""},
      {"unstable windows first", one, {Group({"a"}, minutes(20))}, {Shape("a")}, 2, "uuis"},
      {"six windows leave room for nothing else",
       one,
       {Group({"a"}, minutes(20))},
       {Shape("a")},
       6,
       "uuuuu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Input in = InputOf(c.monitors);
    in.report.incidents = c.incidents;
    in.report.shapes = c.shapes;
    // Equal windows are not merged: two give "uu", and six are cut to the five that a report may
    // hold.
    for (std::size_t i = 0; i < c.windows; ++i) in.report.unstable.push_back(Window("a"));
    EXPECT_EQ(Kinds(in), c.kinds);
  }
}

TEST(ReportFindings, UnstableWindowsNameTheirWorstServer) {
  const Input in = InputOf({MonitorOf("a", "Orders <api>")});
  const MonitorIndex index(in.report);
  struct Case {
    std::vector<uptime::ServerShare> servers;
    std::string en, ru;
  };
  const std::string en =
      "<b>Orders &lt;api&gt; unstable Mar 3, 40 min.</b> 3 failures of 40 checks.";
  const std::string ru =
      "<b>Orders &lt;api&gt;: нестабильно 3 мар, 40 мин.</b> 3 сбоя из 40 проверок.";
  // Only the first case names a server: 3 failures of its 30 checks are 10.0%. The sentence is
  // left out when the failures belong to a server without an address, when no server failed, and
  // when no servers are known.
  const std::vector<Case> cases = {
      {{{"api.example.com:443", 30, 3}, {"", 10, 0}},
       en + " Most from <code>api.example.com</code>: 3 of 30 of its checks, 10.0%.",
       ru + " Больше всего — с <code>api.example.com</code>: 3 из 30 его проверок, 10,0 %."},
      {{{"", 40, 3}}, en, ru},
      {{{"api.example.com:443", 40, 0}}, en, ru},
      {{}, en, ru},
  };
  for (const auto& c : cases) {
    const uptime::Instability window = Window("a", c.servers);
    // Both languages read the same window, which also covers the plural form after 3 and the
    // decimal comma in Russian.
    for (const auto& [f, want] : {std::pair{kEn, c.en}, std::pair{kRu, c.ru}}) {
      const Finding finding = UnstableFinding(index, f, window);
      EXPECT_EQ("<b>" + finding.lead.str() + "</b> " + finding.rest.str(), want);
    }
  }
}

TEST(ReportFindings, IncidentsAreMaskedAndEscaped) {
  Input in = InputOf({MonitorOf("a", "A & B"), MonitorOf("b", "C")});
  const uptime::IncidentGroup group =
      Group({"a"}, minutes(12) + seconds(5), "refused /x?token=abc with sekrit");
  const Finding f = IncidentFinding(MonitorIndex(in.report), kEn, in, group);
  EXPECT_EQ(f.lead.str(), "Mar 3, 14:00 — 14:12: " +
                              htmlreport::Text(in.mask.Text(group.first.message.text())).str() +
                              ".");
  // The comparison above builds its expectation with the same mask, so it would hold even if the
  // mask did nothing. These two searches prove that the secret word and the token's value are
  // gone.
  EXPECT_EQ(f.lead.str().find("sekrit"), std::string::npos);
  EXPECT_EQ(f.lead.str().find("abc"), std::string::npos);
  EXPECT_EQ(f.rest.str(), "A &amp; B, <code>api.example.com</code>, 12 min 05 s.");

  // One minute is too short for Findings to pick, yet IncidentFinding words whatever group it is
  // given. With both monitors in the group, their names give way to "all monitors" and the count.
  const Finding all =
      IncidentFinding(MonitorIndex(in.report), kEn, in, Group({"a", "b"}, minutes(1)));
  EXPECT_EQ(
      all.rest.str(),
      "all monitors <span class=\"muted\">· 2</span>, <code>api.example.com</code>, 1 min 00 s.");
}

TEST(ReportFindings, ModelChanges) {
  const Input in = InputOf({MonitorOf("a", "A")});
  const MonitorIndex index(in.report);
  uptime::ShapeEvent e = Shape("a");
  // Seven changes in total with five paths kept give "and 2 more".
  e.total = 7;
  // The paths cover each kind of change. The last is a type change with no new types, which reads
  // as gone.
  e.paths = {{"$.a", "added", {}, {"string"}},
             {"$.b", "missing", {"number"}, {}},
             {"$.c", "null", {"string"}, {"null"}},
             {"$.d", "type", {"number"}, {"null", "string"}},
             {"$.e", "type", {"number"}, {}}};
  e.servers.push_back({"10.0.0.2:8443", kStart, 4});
  // These servers still answer in the old way. The one without an address is left out of the
  // sentence.
  e.others = {{"10.0.0.3:443", 5, 0}, {"", 2, 0}};
  const Finding f = ShapeFinding(index, kEn, e);
  EXPECT_EQ(f.lead.str(),
            "Mar 3, 14:00:00: response model of <code>GET https://api.example.com/a</code> changed "
            "on <code>api.example.com</code>, <code>10.0.0.2:8443</code>.");
  EXPECT_EQ(f.rest.str(),
            "<code>$.a</code> appeared, <code>$.b</code> is gone, <code>$.c</code> is "
            "<code>null</code>, <code>$.d</code> became <code>null</code> or a string, "
            "<code>$.e</code> is gone and 2 more. <code>10.0.0.3</code> responds as before. "
            "Not accepted.");
  EXPECT_EQ(ShapeFinding(index, kRu, e).rest.str(),
            "появилось поле <code>$.a</code>, поле <code>$.b</code> пропало, поле <code>$.c</code> "
            "стало <code>null</code>, поле <code>$.d</code> стало <code>null</code> или строкой, "
            "поле <code>$.e</code> пропало и ещё 2. <code>10.0.0.3</code> отвечает по-прежнему. "
            "Не принято.");

  // A monitor the report does not hold has no endpoint; no servers read as unknown.
  uptime::ShapeEvent stray = Shape("zzz");
  stray.servers.clear();
  EXPECT_EQ(ShapeFinding(index, kEn, stray).lead.str(),
            "Mar 3, 14:00:00: response model of <code></code> changed on <span "
            "class=\"muted\">unknown</span>.");
  // An unknown type name is printed as escaped code, while a known one such as "json" becomes
  // words.
  EXPECT_EQ(TypeName(kEn, "<x>").str(), "<code>&lt;x&gt;</code>");
  EXPECT_EQ(TypeName(kEn, "json").str(), "a string with JSON");
}

}  // namespace
}  // namespace dravo::monitoringreport
