/*
 * Checks the host pages at two levels: the views from BuildDiffView and BuildComparisonView field
 * by field, and the finished HTML of RenderDiff and RenderComparison by searching its text. Inputs
 * come from the shared examples and are then adjusted for each case. The expected sentences are
 * English, so all tests use the fixture that switches the language, and expected times depend on
 * the zone given to the example.
 */
#include <gtest/gtest.h>

#include "l10n/lang.h"
#include "platform/contractreport/examples.h"
#include "platform/contractreport/view.h"

namespace dravo::contractreport {
namespace {

namespace ex = examples;

// The language is state outside the fixture, so it is saved before the switch to English and put
// back afterwards; otherwise later tests in the same process would inherit it.
class HostReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = l10n::Current();
    l10n::Set("en");
  }
  void TearDown() override { l10n::Set(previous_); }
  std::string previous_;
};

std::vector<std::string> Titles(const HostView& v) {
  std::vector<std::string> out;
  for (const auto& s : v.sections) out.push_back(s.title);
  return out;
}

TEST_F(HostReportTest, OneEndpointWithDifferences) {
  DiffInput in = ex::HostDiff(false, "UTC");
  // The example already brings one type difference and one field found only on the other host.
  // Four more of the latter make 1 + 5 = 6 for the headline and overrun the three paths that a
  // finding spells out.
  for (int i = 0; i < 4; ++i) {
    contract::HostDiff d;
    d.path = "extra" + std::to_string(i);
    d.kind = "only-there";
    in.diffs.push_back(d);
  }
  HostView v = BuildDiffView("Dravo", "1.2.3", in);
  EXPECT_TRUE(v.toggle);
  EXPECT_EQ(v.tone, "warn");
  EXPECT_EQ(v.headline.str(),
            "6 fields differ between <code>staging.example.test</code> and "
            "<code>api.example.test</code>.");
  // The type finding first, then the fields of the other host: three paths and the rest counted.
  ASSERT_EQ(v.findings.size(), 2u);
  EXPECT_EQ(v.findings[0].lead, "1 field has a different type");
  EXPECT_EQ(v.findings[1].lead, "5 fields come only from api.example.test");
  EXPECT_EQ(v.findings[1].rest.str(),
            " \u2014 <code>&lt;img src=x onerror=alert(1)&gt;</code>, <code>extra0</code>, "
            "<code>extra1</code> and 2 more");

  EXPECT_EQ(Titles(v), (std::vector<std::string>{"Fields", "Last responses"}));
  const Block& fields = v.sections[0].blocks.at(0);
  EXPECT_EQ(fields.columns.size(), 6u);
  // Row 1 is the field that only the other host has. Cells 1 to 5 hold the difference, the shape
  // here, the shape there, the example here and the example there.
  const auto& hostile = fields.rows.at(1);
  EXPECT_EQ(hostile[1].html.str(), "only on api.example.test");
  EXPECT_EQ(hostile[2].html.str(), "missing");
  EXPECT_EQ(hostile[3].html.str(), "string, sometimes missing");
  EXPECT_EQ(hostile[5].html.str(),
            "<span class=\"val\">&lt;/script&gt;&lt;script&gt;alert(2)&lt;/script&gt;</span>"
            "<span class=\"typ\">string</span>");
  EXPECT_EQ(hostile[4].html.str(), "<span class=\"muted\">\u2014</span>");

  // A contract that never matched a response: no time in the meta line, the not-recorded note.
  const auto& cards = v.sections[1].exchanges;
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].meta.str(),
            "#<code>77</code> \u00b7 Nov 18, 11:30:00 \u00b7 <code>10.1.0.1:443</code>");
  EXPECT_TRUE(cards[0].lines.at(1).marked);
  EXPECT_EQ(cards[1].title.str(), "Last on <code>api.example.test</code>");
  EXPECT_EQ(cards[1].meta.str(), "");
  EXPECT_EQ(cards[1].note, "Dravo did not record which exchange came last.");
}

TEST_F(HostReportTest, OneEndpointWithoutDifferencesOrValues) {
  DiffInput in = ex::HostDiff(true, "Europe/Moscow");
  in.diffs.clear();
  // An exchange id with no body behind it stands for an exchange that was recorded and later
  // removed. It gets a different note from a contract without a recorded exchange, and its time
  // and server stay in the meta line.
  in.there_last = {.exchange = "gone", .at = ex::At("2026-11-18T10:00:00Z"), .server = "s"};
  HostView v = BuildDiffView("Dravo", "1.2.3", in);
  EXPECT_FALSE(v.toggle);
  EXPECT_EQ(v.tone, "ok");
  EXPECT_EQ(v.headline.str(),
            "<code>staging.example.test</code> and <code>api.example.test</code> respond the "
            "same way.");
  EXPECT_EQ(v.metrics[0].value, "0");
  EXPECT_EQ(v.metrics[0].tone, "warn");
  EXPECT_TRUE(v.findings.empty());
  EXPECT_EQ(Titles(v), (std::vector<std::string>{"Last responses"}));
  const auto& cards = v.sections[0].exchanges;
  EXPECT_EQ(cards[0].note, "Body not saved: exported without values.");
  EXPECT_EQ(cards[1].note, "The exchange was removed by Dravo cleanup.");
  // 10:00 UTC plus three hours gives 13:00 in Moscow.
  EXPECT_EQ(cards[1].meta.str(), "Nov 18, 13:00:00 \u00b7 <code>s</code>");
  EXPECT_EQ(v.method.back().str(), "Times are local: MSK, UTC+03:00.");

  auto page = RenderDiff("Dravo", "1.2.3", in);
  ASSERT_TRUE(page);
  // The view's decisions have to reach the HTML: toggle is false, so no checkbox is written, and
  // without findings the summary heading is skipped.
  EXPECT_EQ(page->find("id=\"types\""), std::string::npos);
  EXPECT_EQ(page->find("<h2>Summary"), std::string::npos);
}

TEST_F(HostReportTest, TwoHostsSectionsCountersAndHeadlines) {
  ex::HostComparison fixture;
  ex::FillComparison(fixture, false, "UTC");
  // One differing, two forming and one equal endpoint make the 4 shared ones; endpoints found on a
  // single host stay out of that sum.
  HostView v = BuildComparisonView("Dravo", "1.2.3", fixture.input);
  // Forming endpoints count as shared.
  EXPECT_EQ(v.headline.str(), "Respond differently: 1 of 4 shared endpoints.");
  EXPECT_EQ(Titles(v), (std::vector<std::string>{
                           "Respond differently", "Only on staging.example.test",
                           "Only on api.example.test", "Too few responses", "Respond the same"}));
  ASSERT_EQ(v.metrics.size(), 5u);
  // The fifth tile is there for the forming endpoints; once they are cleared further down, four
  // tiles remain.
  EXPECT_EQ(v.metrics[4].tone, "muted");
  EXPECT_TRUE(v.sections[0].toggle);
  EXPECT_EQ(v.sections[0].blocks[0].title.str(), "<code>GET /users/{id} \u00b7 200</code>");
  const Block& forming = v.sections[3].blocks.at(0);
  EXPECT_EQ(forming.rows[0][1].html.str(), "2 <span class=\"b muted\">forming</span>");
  EXPECT_EQ(forming.rows[1][1].html.str(), "<span class=\"muted\">\u2014</span>");
  EXPECT_EQ(v.sections[2].blocks[0].rows[0][0].html.str(),
            "GET /&lt;img src=x onerror=alert(1)&gt; \u00b7 200");
  EXPECT_EQ(v.sections[1].blocks[0].columns, (std::vector<std::string>{"Endpoint", "Responses"}));

  // Without values: no switch, the intro, four columns.
  ex::HostComparison hidden;
  ex::FillComparison(hidden, true, "UTC");
  v = BuildComparisonView("Dravo", "1.2.3", hidden.input);
  EXPECT_FALSE(v.toggle);
  EXPECT_FALSE(v.sections[0].toggle);
  EXPECT_EQ(v.sections[0].intro, "Values are not saved in this file.");
  EXPECT_EQ(v.sections[0].blocks[0].columns.size(), 4u);

  // No shared endpoint at all.
  ex::HostComparison apart;
  ex::FillComparison(apart, false, "UTC");
  auto& c = apart.input.comparison;
  c.differ.clear();
  c.forming.clear();
  c.same.clear();
  v = BuildComparisonView("Dravo", "1.2.3", apart.input);
  EXPECT_EQ(v.tone, "muted");
  EXPECT_EQ(v.headline.str(), "The hosts have no shared endpoints.");
  EXPECT_FALSE(v.toggle);
  std::vector<std::string> values;
  for (const auto& m : v.metrics) values.push_back(m.value);
  EXPECT_EQ(values, (std::vector<std::string>{"0", "0", "1", "1"}));
  EXPECT_EQ(Titles(v),
            (std::vector<std::string>{"Only on staging.example.test", "Only on api.example.test"}));

  // Every shared endpoint the same.
  c.same = fixture.input.comparison.same;
  v = BuildComparisonView("Dravo", "1.2.3", apart.input);
  EXPECT_EQ(v.tone, "ok");
  EXPECT_EQ(v.headline.str(), "The shared endpoint responds the same way.");
}

TEST_F(HostReportTest, RecordedTextNeverBecomesMarkup) {
  ex::HostComparison fixture;
  ex::FillComparison(fixture, false, "UTC");
  for (bool hide : {false, true}) {
    auto diff = RenderDiff("Dravo", "1.2.3", ex::HostDiff(hide, "UTC"));
    // The comparison was filled with its values and only the flag changes here, so rendering
    // itself has to leave them out.
    fixture.input.hide_values = hide;
    auto comparison = RenderComparison("Dravo", "1.2.3", fixture.input);
    ASSERT_TRUE(diff && comparison);
    for (const std::string* page : {&*diff, &*comparison}) {
      // The whole page is searched, the report's own markup included, so adding any script or
      // image element to the page fails here too. Recorded text passes because its angle brackets
      // are escaped.
      EXPECT_EQ(page->find("<script"), std::string::npos);
      EXPECT_EQ(page->find("<img"), std::string::npos);
      // Checked in both directions: the marker must vanish when values are hidden and appear when
      // they are kept, so an example that lost its marker cannot pass.
      EXPECT_EQ(page->find(ex::kMarker) != std::string::npos, !hide);
    }
  }
}

}  // namespace
}  // namespace dravo::contractreport
