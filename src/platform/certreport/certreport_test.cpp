/*
 * Tests the page as plain text: stored reports are loaded, often changed in one or two fields,
 * rendered through the fixture's Page, and searched for exact pieces of markup. Count and
 * ElementWith stand in for an HTML parser, so the checks depend on the precise spelling of tags
 * and attributes. The current language is state shared between tests, which the fixture sets to
 * English before each test and puts back after it. The last test compares whole page bodies with
 * stored files and can also rewrite them.
 */
#include "platform/certreport/certreport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "l10n/lang.h"
#include "platform/certcheck/golden_test_support.h"

namespace dravo::certreport {
namespace {

using certcheck::Report;
using certcheck::testdata::GoldenReport;

// Names of stored reports that GoldenReport loads; the first test renders each of them in both
// languages.
const std::vector<std::string> kGoldens = {
    "all_ok",
    "android_7_only",
    "expired_leaf",
    "expiring_23h",
    "expiring_25h",
    "leaf_alone",
    "no_hosts",
    "none_responded",
    "not_yet_valid",
    "platform_missing",
    "root_missing_on_android_and_ios",
    "served_out_of_order",
    "stale_sources",
    "stores_missing",
};

// The search moves on by one character after each hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The markup of the first element `tag` whose opening holds `marker`, up to its end tag.
std::string ElementWith(const std::string& page, const std::string& tag,
                        const std::string& marker) {
  // Works outwards from the marker: back to the nearest "<tag" and forward to the first end tag,
  // which is not part of the result. The tag is matched as a prefix, so "th" would also stop at
  // "<thead". An empty string means that the marker or one of the tags was not found.
  auto at = page.find(marker);
  if (at == std::string::npos) return "";
  auto start = page.rfind("<" + tag, at);
  auto end = page.find("</" + tag + ">", at);
  if (start == std::string::npos || end == std::string::npos) return "";
  return page.substr(start, end - start);
}

// Tests may switch the language freely and need not restore it, since TearDown puts back what
// SetUp replaced.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = l10n::Set("en"); }
  void TearDown() override { l10n::Set(previous_); }

  // The check is not fatal: on a failed render the test records the message and goes on with an
  // empty page. The error is read only when the check fails, because a successful result holds
  // none.
  static std::string Page(const Report& report) {
    auto page = Render("Dravo", "1.4.0", report);
    EXPECT_TRUE(page.has_value()) << page.error().Message();
    return page.value_or("");
  }

  std::string previous_;
};

// What a page must contain in one language. The strings include bits of the surrounding markup, so
// a word found elsewhere on the page does not satisfy the check.
struct Language {
  std::string lang;
  std::string title_word;
  std::vector<std::string> headings;
  std::string footer;
};

TEST_F(RenderTest, EveryStoredReportIsASelfContainedPageInEitherLanguage) {
  const std::vector<Language> languages = {
      {"en",
       " — certificates</title>",
       {">Summary</h2>", ">Servers summary</h2>", ">How it was checked</h2>", "<th>Host</th>",
        "<th>Purpose</th>", "<th>Chain root</th>", "<th>Certificate expires</th>"},
       "\u00a0· snapshot "},
      {"ru",
       " — сертификаты</title>",
       {">Главное</h2>", ">Итог по серверам</h2>", ">Как проверено</h2>", "<th>Хост</th>",
        "<th>Назначение</th>", "<th>Корень цепочки</th>", "<th>Сертификат до</th>"},
       "\u00a0· снимок "},
  };
  for (const auto& language : languages) {
    // Has to come before Page, as Render takes the current language for headings and footer; the
    // report's own texts are loaded in the same language below.
    l10n::Set(language.lang);
    for (const auto& name : kGoldens) {
      SCOPED_TRACE(name + "." + language.lang);
      Report report = GoldenReport(name, language.lang);
      // A title with markup characters shows in every report and language that the title is
      // escaped in both of its places.
      report.title = "<b>x&y</b>";
      const std::string page = Page(report);
      EXPECT_EQ(page.find("<b>x&y</b>"), std::string::npos);
      EXPECT_EQ(Count(page, "&lt;b&gt;x&amp;y&lt;/b&gt;"), 2);  // the title and the heading
      for (const auto& row : report.servers.rows) {
        if (row.reachable) continue;
        // The three cells are host, purpose and the one that spans the rest. The marker includes
        // the angle brackets around the host, so it matches a whole cell text, not part of a
        // longer name.
        EXPECT_EQ(Count(ElementWith(page, "tr", ">" + row.host + "<"), "<td"), 3) << row.host;
      }
      for (auto at = page.find(" href=\""); at != std::string::npos;
           at = page.find(" href=\"", at + 1)) {
        const std::string target = page.substr(at + 7, 8);
        EXPECT_TRUE(target.starts_with("#\"") || target.starts_with("https://") ||
                    target.starts_with("http://") || target.starts_with("mailto:"))
            << target;
      }
      // Searching backwards from position 0 can match only at the very start, so this checks that
      // the page begins with the doctype and the right language.
      EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"" + language.lang + "\"><head>", 0), 0u);
      EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
      // The quotes of the policy appear as &#39; because it stands in an attribute. It allows
      // inline styles alone, which the page needs for its style sheet and for the --depth values.
      EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                          "&#39;none&#39;; style-src &#39;unsafe-inline&#39;\">"),
                std::string::npos);
      EXPECT_NE(page.find("<meta name=\"color-scheme\" content=\"light dark\">"),
                std::string::npos);
      EXPECT_EQ(page.find("<script"), std::string::npos);
      EXPECT_EQ(page.find("<img"), std::string::npos);
      EXPECT_EQ(page.find("<link"), std::string::npos);
      // Covers the style sheet as well, where url( would load something from outside.
      EXPECT_EQ(page.find("url("), std::string::npos);
      EXPECT_NE(page.find(language.title_word), std::string::npos);
      for (const auto& heading : language.headings) {
        EXPECT_NE(page.find(heading), std::string::npos) << heading;
      }
      EXPECT_NE(page.find("Dravo 1.4.0" + language.footer + report.generated + "</p></footer>"),
                std::string::npos);
      // Equal counts mean that no anchor was written without the rel value.
      EXPECT_EQ(Count(page, "<a "), Count(page, "rel=\"noopener noreferrer\""));
      EXPECT_EQ(Count(page, "<tr>"), Count(page, "</tr>"));
    }
  }
}

// Puts markup into each kind of place a report value can land: title, heading, element text, a
// title attribute and a class. The stored report must have a reachable first host with at least
// one cell and a chain with at least one link, as they are indexed directly.
TEST_F(RenderTest, ReportTextIsNeverMarkup) {
  Report report = GoldenReport("android_7_only");
  report.title = "<b>x&y</b>";
  report.headline = "<i>h</i>";
  report.servers.rows[0].host = "<script>alert(1)</script>";
  report.servers.rows[0].cells[0].hint = "say \"hi\" & <go>";
  // A tone is joined into the class attribute, so a quote in it could end the attribute and start
  // a new one. The expected result keeps it all in one class value, with the quotes as &#34;.
  report.servers.rows[0].cells[0].tone = certcheck::Tone("ok\" onclick=\"x");
  // Has nothing to do with escaping; it shows that the link's depth arrives in the style
  // attribute.
  report.chains[0].links[0].depth = 2;
  const std::string page = Page(report);

  EXPECT_EQ(page.find("<b>x&y</b>"), std::string::npos);
  EXPECT_EQ(page.find("<i>h</i>"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("<title>&lt;b&gt;x&amp;y&lt;/b&gt; — certificates</title>"),
            std::string::npos);
  EXPECT_NE(page.find("<h1>&lt;b&gt;x&amp;y&lt;/b&gt;</h1>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("title=\"say &#34;hi&#34; &amp; &lt;go&gt;\""), std::string::npos);
  EXPECT_NE(page.find("class=\"b ok&#34; onclick=&#34;x\""), std::string::npos);
  EXPECT_NE(page.find("style=\"--depth: 2\""), std::string::npos);
}

TEST_F(RenderTest, LinksGoOnlyToWebAndMailAddresses) {
  Report report = GoldenReport("stale_sources");
  // Each item is text, label, address. The first keeps its link, the second keeps its label but
  // points to "#", and the third has an address without a label and so gets no link at all. The
  // sources stay as stored, for the checks at the end.
  report.method.items = {
      {"Roots from the open bundle.", "bundle", "https://roots.example.test/bundle.pem"},
      {"A trap.", "click", "javascript:alert(1)"},
      {"No label.", "", "https://example.test/"},
  };
  const std::string page = Page(report);
  EXPECT_NE(page.find("<li>Roots from the open bundle. <a "
                      "href=\"https://roots.example.test/bundle.pem\" rel=\"noopener "
                      "noreferrer\">bundle</a></li>"),
            std::string::npos);
  EXPECT_NE(page.find("<li>A trap. <a href=\"#\" rel=\"noopener noreferrer\">click</a></li>"),
            std::string::npos);
  EXPECT_EQ(page.find("javascript:"), std::string::npos);
  EXPECT_NE(page.find("<li>No label.</li>"), std::string::npos);
  // A source with an address links to it; "test" is no address.
  EXPECT_NE(page.find("<a href=\"https://stores.example.test/android/7.0\""), std::string::npos);
  EXPECT_EQ(page.find("href=\"test\""), std::string::npos);
}

// Compares a failed row with a reachable one in the same table. With 2 report columns the failed
// row has 3 cells, the last spanning 4, and the reachable row has 6, so both cover 6 columns.
TEST_F(RenderTest, AnUnreachableHostHasOneCellAcrossTheRest) {
  const Report report = GoldenReport("stale_sources");
  const std::string page = Page(report);
  const std::string row = ElementWith(page, "tr", ">down.example.test<");
  ASSERT_FALSE(row.empty());
  EXPECT_EQ(Count(row, "<td"), 3);
  EXPECT_NE(row.find("colspan=\"" + std::to_string(report.servers.columns.size() + 2) + "\""),
            std::string::npos);
  const std::string reachable = ElementWith(page, "tr", ">www.example.test<");
  // The four are host, purpose, chain root and expiry; each report column adds one, even where its
  // cell is empty.
  EXPECT_EQ(Count(reachable, "<td"), static_cast<int>(report.servers.columns.size()) + 4);
}

TEST_F(RenderTest, TheApiColumnShowsOnlyWhenAsked) {
  Report report = GoldenReport("root_missing_on_android_and_ios");
  const std::string page = Page(report);
  const std::string android = ElementWith(page, "table", ">API<");
  ASSERT_FALSE(android.empty());
  // Exactly one table of this report shows the column, and it must be the first platform's, since
  // that is the flag turned off next.
  EXPECT_EQ(Count(page, "<th>API</th>"), 1);
  report.platforms[0].show_api = false;
  const std::string without = Page(report);
  EXPECT_EQ(without.find("<th>API</th>"), std::string::npos);
  // Rows lose the cell too: every row of that table has as many cells as its head.
  const std::string table = ElementWith(without, "table", ">Version<");
  // Head cells are opened without attributes, so "<th>" counts each of them once and does not
  // match "<thead>".
  const int heads = Count(table.substr(0, table.find("</thead>")), "<th>");
  const auto body = table.find("<tbody>");
  // Stops the test here, because the loop below starts its search at this position.
  ASSERT_NE(body, std::string::npos);
  for (auto at = table.find("<tr>", body); at != std::string::npos;) {
    const auto next = table.find("<tr>", at + 1);
    // A row is taken up to the start of the next. For the last one next is npos, which substr
    // reads as the rest of the table, and the loop then ends.
    const std::string row = table.substr(at, next == std::string::npos ? next : next - at);
    EXPECT_EQ(Count(row, "<td"), heads) << row;
    at = next;
  }
}

TEST_F(RenderTest, EmptySectionsAreLeftOutAndFindingsReplaceTheSummaryText) {
  Report report = GoldenReport("root_missing_on_android_and_ios");
  // The report must have findings, otherwise the summary text would be shown and the first half
  // would test nothing.
  ASSERT_FALSE(report.summary.findings.empty());
  report.summary.text = "summary text";
  std::string page = Page(report);
  EXPECT_NE(page.find("<ul class=\"findings\"><li><b>"), std::string::npos);
  EXPECT_EQ(page.find("summary text"), std::string::npos);
  EXPECT_NE(page.find("class=\"metrics\""), std::string::npos);
  EXPECT_NE(page.find(">Chains the servers return</h2>"), std::string::npos);
  EXPECT_NE(page.find(">What to do</h2>"), std::string::npos);

  // The same report is rendered again with its optional parts emptied. Headings that do not depend
  // on data, such as the summary and the servers, must still be there.
  report.summary.findings.clear();
  report.metrics.clear();
  report.chains.clear();
  report.advice.clear();
  report.platforms[1].rows.clear();
  page = Page(report);
  EXPECT_NE(page.find("<p>summary text</p>"), std::string::npos);
  EXPECT_EQ(page.find("class=\"metrics\""), std::string::npos);
  EXPECT_EQ(page.find(">Chains the servers return</h2>"), std::string::npos);
  EXPECT_EQ(page.find(">What to do</h2>"), std::string::npos);
  EXPECT_NE(page.find(">Summary</h2>"), std::string::npos);
  EXPECT_NE(page.find(">Servers summary</h2>"), std::string::npos);
  EXPECT_NE(page.find(">How it was checked</h2>"), std::string::npos);
  // A platform table without rows keeps its title, intro and verdict and has no table.
  const auto ios = page.find(">" + report.platforms[1].title + "</h2>");
  ASSERT_NE(ios, std::string::npos);
  // The slice runs from the platform's title to the method heading. Chains and advice were cleared
  // above, so a table found in it would come from this platform or a later one; the table of
  // sources lies beyond the end.
  const std::string after = page.substr(ios, page.find(">How it was checked<") - ios);
  EXPECT_EQ(after.find("<table"), std::string::npos);
  EXPECT_NE(after.find(report.platforms[1].intro.substr(0, 10)), std::string::npos);
}

// Without DRAVO_SOURCE_DIR the path starts at the working directory, so the tests then have to run
// from the source root. A name such as "stale_sources.en" gives
// ".../testdata/stale_sources.en.html".
std::string GoldenPagePath(const std::string& name) {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  return std::string(root ? root : ".") + "/src/platform/certreport/testdata/" + name + ".html";
}

// The page body of two reports byte for byte (the head is the shared style sheet);
// DRAVO_UPDATE_GOLDEN=1 rewrites the files.
TEST_F(RenderTest, BodiesMatchTheGoldenPages) {
  // Declared as std::string, not auto, because the list holds char pointers and the names are
  // joined with + below.
  for (const std::string lang : {"en", "ru"}) {
    l10n::Set(lang);
    for (const std::string name : {"root_missing_on_android_and_ios", "stale_sources"}) {
      SCOPED_TRACE(name + "." + lang);
      const std::string page = Page(GoldenReport(name, lang));
      const std::string body = page.substr(page.find("<body>"));
      const std::string path = GoldenPagePath(name + "." + lang);
      // Only the presence of the variable counts, so any value, even 0, rewrites the files. Such a
      // run compares nothing.
      if (std::getenv("DRAVO_UPDATE_GOLDEN") != nullptr) {
        // Binary mode here and in the read below keeps line ends as they are on every platform,
        // which a comparison byte for byte needs.
        std::ofstream(path, std::ios::binary) << body;
        continue;
      }
      std::ifstream in(path, std::ios::binary);
      std::stringstream want;
      want << in.rdbuf();
      // A file that cannot be opened reads as empty, so a missing golden page shows up as a
      // mismatch.
      EXPECT_EQ(body, want.str());
    }
  }
}

}  // namespace
}  // namespace dravo::certreport
