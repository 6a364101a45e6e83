/*
 * Checks the chain sections on two levels: the view records and strings that the functions of
 * chains.h return, and the finished HTML document. Small builders make the data: Step fills one
 * point, ShopChain and HeadlineMonitor put points into whole chains, and ChainMonitorOf wraps a
 * chain in a monitor. The tests take such a chain, change a few fields and compare exact texts, in
 * English and in a few places in Russian. The word that kMask hides is planted in paths and
 * messages, so that the tests can see it masked both in the records and in the document.
 */
#include "platform/monitoringreport/chains.h"

#include <gtest/gtest.h>

#include "domain/uptime/cause.h"
#include "l10n/phrase.h"
#include "platform/monitoringreport/document.h"
#include "platform/monitoringreport/document_test_support.h"
#include "platform/monitoringreport/sections.h"

namespace dravo::monitoringreport {
namespace {

using testing::Rendered;

using std::chrono::minutes;
using std::chrono::seconds;

const Formatter kEn("en", {});
const Formatter kRu("ru", {});
const Mask kMask({"sekrit"});

base::Time At(std::string_view rfc3339) { return *base::ParseTime(rfc3339); }

uptime::ChainNode Node(std::vector<uptime::ChainCall> calls, std::vector<std::string> passes = {}) {
  return {std::move(calls), std::move(passes)};
}

// A point of the chain that ran `executed` times, broke `broke` times for `cause`, and passed
// the rest in `ms`.
uptime::ChainStepReport Step(std::int64_t executed, std::int64_t broke,
                             std::string_view cause = uptime::kCauseTimeout,
                             std::string message = "", double ms = 100) {
  uptime::ChainStepReport step;
  step.executed = executed;
  step.broke = broke;
  // Only runs that passed leave a latency: Step(1000, 5) records 995. Step(0, 0) records none,
  // which is why its p95 shows as a dash.
  for (std::int64_t i = broke; i < executed; ++i) step.latency.Observe(ms);
  if (broke > 0) {
    auto at = static_cast<std::size_t>(uptime::Index(cause));
    step.causes.counts[at] = broke;
    step.messages[at] = l10n::Phrase::Literal(std::move(message));
  }
  return step;
}

// A chain that signs in, logs in, lists orders and, in a third step with an unnamed call, pays;
// one run went further than this outline.
uptime::ChainReport ShopChain() {
  uptime::ChainReport chain;
  chain.outline.sign_in = Node({{"token", "POST", "/oauth/token"}});
  // Step 1 carries the masked word in its query, step 2 has two calls, of which the first gives
  // the name, and the blank name in step 3 forces the fallback "Step 3".
  chain.outline.steps = {Node({{"login", "POST", "/login?key=sekrit"}}, {"id", "session"}),
                         Node({{"orders", "GET", "/orders"}, {"items", "GET", "/items"}}),
                         Node({{" ", "PUT", "/pay"}})};
  chain.auth = Step(1000, 0);
  // Four step reports against three outlined steps: the last makes the view cope with a step it
  // has no calls for. The breaks add up to chain.broken: 0 + 5 + 10 + 5 + 0 = 20.
  chain.steps = {Step(1000, 5, uptime::kCauseTimeout, "no answer from /login?key=sekrit"),
                 Step(1000, 10, uptime::kCauseServerError), Step(500, 5), Step(0, 0)};
  chain.runs = 1000;
  chain.broken = 20;
  return chain;
}

uptime::MonitorReport ChainMonitorOf(std::string id, uptime::ChainReport chain) {
  uptime::MonitorReport m;
  m.monitor.id = uptime::TargetID(id);
  // The angle brackets show where escaping takes place: the view keeps them as they are, the
  // document escapes them.
  m.monitor.name = "Shop <flow>";
  m.monitor.interval_seconds = 5;
  // Copied before the next line moves the chain away; in the other order the outline would be read
  // from a moved-from object.
  m.monitor.chain = chain.outline;
  m.chain = std::move(chain);
  return m;
}

TEST(ReportChains, SchemaSharesTonesAndTheWorstNode) {
  const ChainView view = ChainOf(kMask, ChainMonitorOf("c", ShopChain()), kEn);
  EXPECT_EQ(view.title, "Chain: Shop <flow>");
  EXPECT_EQ(view.legend,
            "Sign-in never broke the chain; how the token was obtained is shown in “Sign-in”.");
  ASSERT_EQ(view.nodes.size(), 5U);

  const ChainNodeView& auth = view.nodes[0];
  EXPECT_TRUE(auth.auth);
  EXPECT_EQ(auth.name, "Sign-in");
  EXPECT_EQ(auth.detail, "token");
  EXPECT_TRUE(auth.calls.empty());
  EXPECT_EQ(auth.number, "");
  // It ran without a break, hence "0%"; a dash is kept for a node that never ran, as in step 4.
  EXPECT_EQ(auth.share, "0%");
  EXPECT_EQ(auth.of, "0 of 1,000");

  // Bars are scaled to the highest share, not to 100 %: 5 of 1,000 is 0.5 %, half of the top 1 %,
  // so step 1 gets width:50.0%. Step 3 reaches the same 1 % with 5 of 500.
  struct Want {
    std::string number, name, share, tone, bar;
    bool worst, last;
  };
  // Steps 2 and 3 tie at 1 %: both bars are full and only the earlier one is framed. The fourth
  // step lies beyond the outline and never ran.
  const std::vector<Want> want = {{"1", "login", "0.5%", "warn", "width:50.0%", false, false},
                                  {"2", "orders", "1.0%", "bad", "width:100.0%", true, false},
                                  {"3", "Step 3", "1.0%", "bad", "width:100.0%", false, false},
                                  {"4", "Step 4", "\u2014", "", "width:0%", false, true}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    const ChainNodeView& node = view.nodes[i + 1];
    SCOPED_TRACE(want[i].number);
    EXPECT_FALSE(node.auth);
    EXPECT_EQ(node.number, want[i].number);
    EXPECT_EQ(node.name, want[i].name);
    EXPECT_EQ(node.share, want[i].share);
    EXPECT_EQ(node.tone, want[i].tone);
    EXPECT_EQ(node.bar, want[i].bar);
    EXPECT_EQ(node.worst, want[i].worst);
    EXPECT_EQ(node.last, want[i].last);
  }
  EXPECT_FALSE(auth.last);
  EXPECT_EQ(view.nodes[1].passes, "id, session");
  ASSERT_EQ(view.nodes[1].calls.size(), 1U);
  EXPECT_EQ(view.nodes[1].calls[0].method, "POST");
  EXPECT_EQ(view.nodes[1].calls[0].class_name, "post");
  EXPECT_EQ(view.nodes[1].calls[0].path, kMask.Text("/login?key=sekrit"));
  // The comparison above would also hold if the mask left the path alone, so the word itself is
  // searched for too.
  EXPECT_EQ(view.nodes[1].calls[0].path.find("sekrit"), std::string::npos);
  EXPECT_TRUE(view.nodes[4].calls.empty());
  EXPECT_EQ(view.nodes[4].of, "0 of 0");

  ASSERT_EQ(view.steps.size(), 5U);
  EXPECT_EQ(view.steps[0].title, "Sign-in");
  EXPECT_EQ(view.steps[0].request, "POST /oauth/token");
  EXPECT_EQ(view.steps[0].broke, "0");
  EXPECT_EQ(view.steps[0].cause, "\u2014");
  const ChainStepRow& login = view.steps[1];
  EXPECT_EQ(login.title, "1 · login");
  EXPECT_EQ(login.executed, "1,000");
  EXPECT_EQ(login.broke, "5 · 0.5%");
  EXPECT_EQ(login.tone, "warn");
  // ShopChain builds the same numbers each time, so a second copy can supply the expected
  // percentile; second is the p95 of the pair.
  EXPECT_EQ(login.p95, Ms(kEn, ShopChain().steps[0].Percentiles()->second));
  EXPECT_EQ(login.cause, kMask.Text("no answer from /login?key=sekrit"));
  EXPECT_EQ(login.detail, CauseName(kEn, uptime::kCauseTimeout));
  // Without a message the cause's name stands in.
  EXPECT_EQ(view.steps[2].request, "GET /orders · GET /items");
  EXPECT_EQ(view.steps[2].cause, CauseName(kEn, uptime::kCauseServerError));
  EXPECT_EQ(view.steps[4].title, "4 · Step 4");
  EXPECT_EQ(view.steps[4].request, "");
  EXPECT_EQ(view.steps[4].p95, "\u2014");
}

TEST(ReportChains, AChainWithoutRunsOrStepsStillShowsItsOutline) {
  uptime::ChainOutline outline;
  outline.sign_in = Node({{"token", "POST", "/token"}});
  outline.steps = {Node({{"a", "GET", "/a"}}), Node({{"b", "GET", "/b"}})};
  const ChainView idle = ChainOf(kMask, ChainMonitorOf("c", uptime::NewChainReport(outline)), kEn);
  ASSERT_EQ(idle.nodes.size(), 3U);
  for (const auto& node : idle.nodes) {
    // With no runs a share cannot be worked out, so it is a dash rather than "0%", and with no top
    // share no node is framed.
    EXPECT_EQ(node.share, "\u2014");
    EXPECT_EQ(node.of, "0 of 0");
    EXPECT_EQ(node.bar, "width:0%");
    EXPECT_FALSE(node.worst);
  }
  for (const auto& row : idle.steps) {
    EXPECT_EQ(row.executed, "0");
    EXPECT_EQ(row.broke, "0");
    EXPECT_EQ(row.p95, "\u2014");
    EXPECT_EQ(row.cause, "\u2014");
  }
  // The rows depend on the outline having a sign-in, not on any token having been requested; the
  // chain without one, below, has none.
  ASSERT_EQ(idle.auth.size(), 4U);
  const std::vector<std::string> when = {"the token was still valid", "\u2014", "\u2014", "\u2014"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(idle.auth[i].count, "0");
    EXPECT_EQ(idle.auth[i].when, when[i]);
  }
  EXPECT_EQ(idle.auth[1].label.str(), "Refreshed with <code>refresh_token</code>");
  EXPECT_TRUE(idle.incidents.empty());
  EXPECT_EQ(idle.count, "");

  // An empty outline without sign-in has nothing to draw and nothing to index.
  const ChainView empty = ChainOf(kMask, ChainMonitorOf("e", uptime::ChainReport{}), kEn);
  EXPECT_TRUE(empty.nodes.empty());
  EXPECT_TRUE(empty.steps.empty());
  EXPECT_TRUE(empty.auth.empty());
  EXPECT_EQ(empty.legend, "");
}

TEST(ReportChains, IncidentStripsTonesAndNotes) {
  uptime::ChainReport chain = ShopChain();
  const base::Time start = At("2026-03-03T14:00:00Z");
  // break_at is -1 for the sign-in, 0 for a break before the first step and n for step n.
  auto incident = [&](std::int64_t break_at, uptime::Duration length) {
    uptime::ChainIncident i;
    i.start = start;
    i.end = start + length;
    i.break_at = break_at;
    i.message = l10n::Phrase::Literal("token sekrit refused");
    return i;
  };
  // The first two lengths lie on either side of a boundary: 10 min 00 s gets no tone, 10 min 01 s
  // gets "bad".
  chain.incidents = {incident(2, minutes(10)), incident(-1, minutes(10) + seconds(1)),
                     incident(0, minutes(1)), incident(4, minutes(1))};
  // An incident still open gets "bad" although it lasts one minute here.
  chain.incidents[2].open = true;
  chain.incidents[3].started_before = true;
  const ChainView view = ChainOf(kMask, ChainMonitorOf("c", chain), kEn);
  ASSERT_EQ(view.incidents.size(), 4U);

  // One class list per square: k marks the sign-in, x the point of the break, n a point not
  // reached, and an empty one a point that passed. A break at step 2 gives k, empty, x, n, n:
  // sign-in and step 1 passed, steps 3 and 4 were not reached.
  struct Want {
    std::vector<std::string> strip;
    std::string where, tone, note;
  };
  const std::vector<Want> want = {
      {{"k", "", "x", "n", "n"}, "step 2", "", ""},
      {{"x k", "n", "n", "n", "n"}, "sign-in", "bad", ""},
      {{"n k", "n", "n", "n", "n"},
       "before the first step",
       "bad",
       "not over by the end of the period"},
      {{"k", "", "", "", "x"}, "step 4", "", "from the start of the period; began earlier"}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(view.incidents[i].strip, want[i].strip);
    EXPECT_EQ(view.incidents[i].where, want[i].where);
    EXPECT_EQ(view.incidents[i].tone, want[i].tone);
    EXPECT_EQ(view.incidents[i].note, want[i].note);
  }
  EXPECT_EQ(view.incidents[0].start, "Mar 3, 14:00");
  EXPECT_EQ(view.incidents[0].duration, "10 min 00 s");
  EXPECT_EQ(view.incidents[0].cause, kMask.Text("token sekrit refused"));
  // Lengths are added up although all four incidents start at the same moment: 10:00 + 10:01 +
  // 1:00 + 1:00 = 22:01.
  EXPECT_EQ(view.count, "4 · 22 min 01 s");

  // Without a sign-in there is no round square.
  chain.outline.sign_in.reset();
  EXPECT_EQ(ChainOf(kMask, ChainMonitorOf("c", chain), kEn).incidents[0].strip,
            (std::vector<std::string>{"", "x", "n", "n"}));
}

TEST(ReportChains, TokenOutcomes) {
  uptime::ChainReport chain = ShopChain();
  chain.outcomes.reused = 900;
  chain.outcomes.refreshed = 3;
  chain.outcomes.refreshed_on_401 = 1;
  // Seven failures but only five moments kept: the text lists the five and makes up the rest with
  // 7 - 5 = 2 more.
  chain.outcomes.failed = 7;
  for (int i = 0; i < 5; ++i)
    chain.outcomes.failed_at.push_back(At("2026-03-03T10:00:00Z") + minutes(i));
  const ChainView view = ChainOf(kMask, ChainMonitorOf("c", chain), kEn);
  ASSERT_EQ(view.auth.size(), 4U);
  EXPECT_EQ(view.auth[1].count, "4");
  EXPECT_EQ(view.auth[1].when, "before expiry — 3, after a 401 response — 1");
  EXPECT_EQ(view.auth[3].label.str(), "Couldn’t sign in");
  EXPECT_EQ(view.auth[3].when,
            "Mar 3, 10:00, Mar 3, 10:01, Mar 3, 10:02, Mar 3, 10:03, Mar 3, 10:04 and 2 more");
  EXPECT_EQ(Moments(kRu, {At("2026-03-03T10:00:00Z")}, 3), "3 мар, 10:00 и ещё 2");
}

// 200 runs, 3 broken, 2 of them at step 2 with a message.
uptime::MonitorReport HeadlineMonitor() {
  uptime::ChainReport chain;
  chain.outline.sign_in = Node({{"token", "POST", "/token"}});
  chain.outline.steps = {Node({{"login", "POST", "/login"}}), Node({{"cart", "GET", "/cart"}})};
  chain.runs = 200;
  chain.broken = 3;
  chain.auth = Step(200, 0);
  // One run broke at step 1, so 199 reached step 2; 1 + 2 gives the 3 broken runs.
  chain.steps = {Step(200, 1), Step(199, 2, uptime::kCauseServerError, "HTTP 503 from sekrit")};
  chain.outcomes.signed_in = 2;
  chain.outcomes.refreshed = 1;
  uptime::MonitorReport m = ChainMonitorOf("c", chain);
  // Kept in step with the chain's own counts: 197 up and 3 down make 200, and 197 of 200 is
  // 98.50%. The p50 and p95 of the whole chain come from this tally's latency.
  m.tally.checks = 200;
  m.tally.up = 197;
  m.tally.down = 3;
  for (int i = 0; i < 197; ++i) m.tally.latency.Observe(120);
  return m;
}

TEST(ReportChains, ChainScopeHeadlineAndTiles) {
  const uptime::MonitorReport m = HeadlineMonitor();
  const std::string masked = kMask.Text("HTTP 503 from sekrit");
  using Said = std::pair<std::string, std::string>;
  EXPECT_EQ(ChainHeadline(kEn, m, kMask),
            Said("The chain passed 98.50% of runs: 3 of 200 broke, 2 of them at step 2 “cart”: " +
                     masked + ".",
                 "bad"));
  EXPECT_EQ(ChainHeadline(kRu, m, kMask).first,
            "Цепочка прошла успешно в 98,50 % запусков: прервалось 3 из 200, из них 2 — на шаге 2 "
            "«cart»: " +
                masked + ".");

  uptime::MonitorReport clean = m;
  // The steps still carry their breaks, so this shows that the headline goes by chain.broken.
  clean.chain->broken = 0;
  EXPECT_EQ(ChainHeadline(kEn, clean, kMask).first, "The chain passed all 200 runs.");
  uptime::MonitorReport idle = m;
  // broken is still 3 here: having no runs is decided first.
  idle.chain->runs = 0;
  EXPECT_EQ(ChainHeadline(kEn, idle, kMask), Said("No checks in this period.", "muted"));

  uptime::Report report;
  report.monitors = {m};
  const std::vector<Metric> tiles = ChainMetrics(kEn, report, m);
  ASSERT_EQ(tiles.size(), 5U);
  EXPECT_EQ(tiles[0].value, "98.50%");
  EXPECT_EQ(tiles[0].label, "runs passed, 3 broke");
  EXPECT_EQ(tiles[0].tone, "bad");
  const auto [p50, p95] = *m.tally.Percentiles();
  EXPECT_EQ(tiles[1].value, Ms(kEn, p50) + " ms");
  EXPECT_EQ(tiles[1].label, "whole chain, p50; p95 — " + Ms(kEn, p95) + " ms");
  EXPECT_EQ(tiles[2].label, "runs, 2 steps and token sign-in");
  EXPECT_EQ(tiles[3].tone, "ok");
  EXPECT_EQ(tiles[4].value, "2");
  EXPECT_EQ(tiles[4].label, "sign-ins, 1 token refresh");
  // Dropping the sign-in removes the fifth tile; emptying the tally leaves no percentiles, so the
  // response time tile turns muted.
  idle.chain->outline.sign_in.reset();
  idle.tally = {};
  const std::vector<Metric> none = ChainMetrics(kEn, report, idle);
  ASSERT_EQ(none.size(), 4U);
  EXPECT_EQ(none[0].value, "\u2014");
  EXPECT_EQ(none[0].tone, "muted");
  EXPECT_EQ(none[1].tone, "muted");

  // The heading takes its name from the scope, not from the monitor, which is called "Shop
  // <flow>"; the & must come out escaped.
  Scope scope{
      .kind = "monitor", .name = "Shop & co", .hosts = {"api.example.com"}, .folders = {"Shop"}};
  const auto [title, description] = ChainHeading(kEn, scope, m);
  EXPECT_EQ(title.str(), "Chain: Shop &amp; co");
  EXPECT_EQ(description.str(),
            "Folder “Shop” · host <code>api.example.com</code> · 2 steps and token sign-in · "
            "runs every 20 s");
}

// entries must be at least 1, since front() on an empty vector is undefined. The monitors are
// equal, ids included, and the total is the tally of the first one alone.
Input ChainInput(std::size_t entries) {
  Input in;
  in.language = "en";
  in.generated = {At("2026-03-04T09:30:00Z"), "UTC"};
  in.scope = {.kind = "monitor", .name = "Shop"};
  in.mask = kMask;
  in.report.period = {At("2026-03-03T09:00:00Z"), At("2026-03-04T09:00:00Z"), nullptr};
  for (std::size_t i = 0; i < entries; ++i) in.report.monitors.push_back(HeadlineMonitor());
  in.report.total = in.report.monitors.front().tally;
  return in;
}

std::size_t Occurrences(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ReportChains, DocumentOfOneChainMonitor) {
  const std::string one = Rendered(ChainInput(1));
  // A bracket or a space must follow the tag name, so that a longer name starting with the same
  // letter, such as path or pre for p, is not counted.
  for (std::string_view tag : {"div", "table", "tr", "td", "span", "p"}) {
    EXPECT_EQ(Occurrences(one, "<" + std::string(tag) + ">") +
                  Occurrences(one, "<" + std::string(tag) + " "),
              Occurrences(one, "</" + std::string(tag) + ">"))
        << tag;
  }
  EXPECT_NE(one.find("<h1>Chain: Shop</h1>"), std::string::npos);
  EXPECT_NE(one.find("<h2>Schema</h2>"), std::string::npos);
  EXPECT_NE(one.find("<h2>Steps</h2>"), std::string::npos);
  EXPECT_NE(one.find("<h2>Sign-in</h2>"), std::string::npos);
  EXPECT_EQ(one.find("<h2>Chain: "), std::string::npos);
  // Only the chain's own incidents section, not the report's.
  EXPECT_EQ(one.find("<h2>Incidents"), one.rfind("<h2>Incidents"));
  EXPECT_NE(one.find("The chain passed 98.50% of runs"), std::string::npos);
  EXPECT_NE(one.find("<div class=\"node worst\">"), std::string::npos);
  EXPECT_NE(one.find("<div class=\"node auth\">"), std::string::npos);
  EXPECT_NE(one.find("<span class=\"m post\">POST</span> /login"), std::string::npos);
  EXPECT_EQ(one.find("sekrit"), std::string::npos);
  EXPECT_LT(one.find("<h2>Monitors</h2>"), one.find("<h2>Schema</h2>"));
  EXPECT_LT(one.find("<h2>Schema</h2>"), one.find("<h2>Response time by day</h2>"));

  // The same monitor over two stands keeps the ordinary layout.
  const std::string two = Rendered(ChainInput(2));
  EXPECT_EQ(two.find("<h1>Chain: "), std::string::npos);
  // With two monitors the chain titles drop to h2 and their parts to h3, and the report's own h2
  // incidents stand beside them.
  EXPECT_NE(two.find("<h2>Chain: Shop &lt;flow&gt;</h2><h3>Schema</h3>"), std::string::npos);
  EXPECT_NE(two.find("<h3>Incidents</h3>"), std::string::npos);
  EXPECT_NE(two.find("<h2>Incidents</h2>"), std::string::npos);
}

}  // namespace
}  // namespace dravo::monitoringreport
