#include "platform/comparereport/comparereport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "l10n/lang.h"
#include "platform/comparereport/view.h"

namespace dravo::comparereport {
namespace {

using diff::RowKind;
using diff::ValueKind;

diff::Cell Line(int number, std::vector<diff::Part> parts, std::string path = {},
                ValueKind value = ValueKind::kNone, std::string root = {}) {
  return diff::Cell{number, std::move(parts), false, std::move(path), value, std::move(root)};
}
diff::Cell Line(int number, std::string text) { return Line(number, {{std::move(text), false}}); }

diff::Row Row(RowKind kind, std::optional<diff::Cell> a, std::optional<diff::Cell> b,
              std::optional<int> shape = std::nullopt) {
  diff::Row row{kind, std::move(a), std::move(b), {}};
  if (shape) row.shape = diff::Shape{*shape};
  return row;
}

contract::Change Change(std::string path, std::string_view kind, contract::Types was,
                        contract::Types now, std::string was_example = {},
                        std::string now_example = {}) {
  return contract::Change{std::move(path),        std::string(kind),     was, now,
                          std::move(was_example), std::move(now_example)};
}

// Two exchanges of one endpoint, one server, with identical responses.
Input Identical() {
  Input in;
  in.endpoint = "GET /api/product/{id}";
  base::Time started = *base::ParseTime("2026-11-18T09:00:05Z");
  in.a = {12, "GET", "api.example.test", "/api/product/1", 200, started, "10.0.0.1:443"};
  in.b = {15, "GET", "api.example.test", "/api/product/1", 200, started, "10.0.0.1:443"};
  in.result.same = true;
  in.result.text.mode = diff::Mode::kJson;
  in.result.text.same = true;
  in.result.text.complete = true;
  in.result.text.hunks = {{0, {Row(RowKind::kEqual, Line(1, "{"), Line(1, "{"))}}};
  in.result.headers = {200, 200, {{"Content-Type", {"application/json"}, {"application/json"}}}, 0};
  in.structure = contract::ResponseDiff{{}, 3, false};
  in.values = true;
  in.now = {*base::ParseTime("2026-11-18T12:30:00Z"), "Europe/Moscow"};
  return in;
}

// A response whose body, structure and headers differ.
Input Differing() {
  Input in = Identical();
  in.result.same = false;
  diff::Text& t = in.result.text;
  t.same = false;
  t.changes = 1;
  t.shape_changes = 1;
  t.hunks = {{0,
              {Row(RowKind::kEqual, Line(1, "{"), Line(1, "{")),
               Row(RowKind::kChanged,
                   Line(2, {{"  \"id\": ", false}, {"1", true}}, "id", ValueKind::kNumber),
                   Line(2, {{"  \"id\": ", false}, {"\"1\"", true}}, "id", ValueKind::kString), 0),
               Row(RowKind::kEqual, Line(3, "}"), Line(3, "}"))}}};
  in.structure = contract::ResponseDiff{
      {Change("id", contract::kChangeType, contract::kNumber, contract::kString, "1", "\"1\"")},
      2,
      false};
  in.b.status = 404;
  in.result.headers = {
      200,
      404,
      {{"Content-Type", {"application/json"}, {"text/plain"}, diff::HeaderKind::kChanged}},
      2};
  return in;
}

std::string Page(const Input& in) {
  auto page = Render("Varnholt Dravo", "1.2.3", in);
  EXPECT_TRUE(page.has_value());
  return page.value_or("");
}

bool Has(const std::string& html, std::string_view fragment) {
  return html.find(fragment) != std::string::npos;
}

std::size_t CountOf(const std::string& html, std::string_view fragment) {
  std::size_t n = 0;
  for (auto at = html.find(fragment); at != std::string::npos; at = html.find(fragment, at + 1)) {
    ++n;
  }
  return n;
}

// Every element that is opened is closed in order (void elements aside): the markup nests.
bool Balanced(const std::string& html) {
  std::vector<std::string> open;
  for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    if (html.compare(at, 2, "<!") == 0) continue;
    bool closing = html[at + 1] == '/';
    std::size_t start = at + (closing ? 2 : 1);
    std::size_t end = html.find_first_of(" >", start);
    std::string tag = html.substr(start, end - start);
    if (tag == "meta") continue;
    if (!closing) {
      open.push_back(tag);
    } else if (open.empty() || open.back() != tag) {
      return false;
    } else {
      open.pop_back();
    }
  }
  return open.empty();
}

class CompareReportTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = l10n::Set("en"); }
  void TearDown() override { l10n::Set(previous_); }
  std::string previous_;
};

TEST_F(CompareReportTest, IdenticalResponsesMatch) {
  Input in = Identical();
  View v = BuildView("Varnholt Dravo", "1.2.3", in);
  EXPECT_EQ(v.headline, "Responses match: status, body and headers are the same");
  EXPECT_EQ(v.headline_tone, "ok");
  ASSERT_EQ(v.metrics.size(), 3u);
  for (const auto& metric : v.metrics) {
    EXPECT_EQ(metric.value, "0");
    EXPECT_EQ(metric.tone, "ok");
  }
  EXPECT_EQ(v.metrics[0].label, "fields differ");
  EXPECT_EQ(v.text.message, "The bodies are the same");
  EXPECT_TRUE(v.text.lines.empty());
  ASSERT_TRUE(v.structure.has_value());
  EXPECT_EQ(v.structure->empty, "Fields and their types are the same");
  EXPECT_EQ(v.structure->same, "3 fields are the same");
  EXPECT_EQ(v.sides[0].title, "A \u00b7 #12");
  EXPECT_EQ(v.sides[0].properties[4].value, "Nov 18, 12:00:05");  // in Moscow time
  EXPECT_EQ(v.footer, "Varnholt Dravo 1.2.3 \u00b7 snapshot Nov 18, 2026, 15:30");
  EXPECT_EQ(v.method.back().str(), "Times are local: MSK, UTC+03:00.");
  EXPECT_TRUE(v.origin.empty());

  std::string html = Page(in);
  EXPECT_TRUE(Balanced(html));
  EXPECT_TRUE(
      html.starts_with("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"));
  EXPECT_TRUE(Has(html,
                  "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                  "&#39;none&#39;; style-src &#39;unsafe-inline&#39;\">"));
  EXPECT_TRUE(Has(html, "<title>GET /api/product/{id} \u2014 comparison</title>"));
  EXPECT_TRUE(Has(html, "<h1>Response comparison: <code>GET /api/product/{id}</code></h1>"));
  EXPECT_TRUE(Has(html, "<p class=\"headline ok\"><span>Responses match"));
  EXPECT_TRUE(Has(html, "<div class=\"card message\">The bodies are the same</div>"));
  EXPECT_EQ(CountOf(html, "class=\"headline"), 1u);
  EXPECT_EQ(CountOf(html, "<script"), 0u);
}

TEST_F(CompareReportTest, HostsAndServersOfTheTwoExchanges) {
  struct Case {
    std::string_view name, host_b, server_a, server_b, origin;
    bool host_changed, server_changed;
  };
  const Case cases[] = {
      {"case only", "API.Example.TEST", "10.0.0.1:443", "10.0.0.1:443", "", false, false},
      {"other host", "b.example.test", "10.0.0.1:443", "10.0.0.2:443",
       "Different hosts: A — <code>api.example.test</code>, B — <code>b.example.test</code>", true,
       true},
      {"other server", "api.example.test", "10.0.0.1:443", "10.0.0.2:443",
       "Different servers: A — <code>10.0.0.1:443</code>, B — <code>10.0.0.2:443</code>", false,
       true},
      {"server unknown", "api.example.test", "10.0.0.1:443", "", "", false, false},
  };
  for (const auto& c : cases) {
    Input in = Identical();
    in.b.host = std::string(c.host_b);
    in.a.server = std::string(c.server_a);
    in.b.server = std::string(c.server_b);
    View v = BuildView("Varnholt Dravo", "1.2.3", in);
    EXPECT_EQ(v.origin.str(), c.origin) << c.name;
    EXPECT_EQ(v.sides[1].properties[1].changed, c.host_changed) << c.name;
    EXPECT_EQ(v.sides[1].properties[5].changed, c.server_changed) << c.name;
    for (const auto& p : v.sides[0].properties) EXPECT_FALSE(p.changed) << c.name;
    if (c.server_b.empty()) {
      EXPECT_EQ(v.sides[1].properties[5].value, "not recorded");
      EXPECT_TRUE(v.sides[1].properties[5].muted);
      EXPECT_TRUE(Has(Page(in), "<dd class=\"muted\">not recorded</dd>"));
    }
    if (!c.origin.empty()) {
      EXPECT_TRUE(Has(Page(in), "<p class=\"headline warn\"><span>" + std::string(c.origin)));
    }
  }
}

TEST_F(CompareReportTest, HidingValuesLeavesOutBodiesAndValues) {
  Input in = Differing();
  in.hide_values = true;
  in.result.text.truncated = true;
  in.result.text.approximate = true;
  in.result.headers.rows.push_back(
      {"X-Secret", {"token-a"}, {"token-b"}, diff::HeaderKind::kChanged});
  View v = BuildView("Varnholt Dravo", "1.2.3", in);
  EXPECT_EQ(v.text.message, "Response bodies are not saved in this file.");
  EXPECT_EQ(v.text.notes,
            std::vector<std::string>{
                "Model changes in the body: 1. Fields and types are in the Structure section."});
  EXPECT_EQ(v.headers.columns, (std::vector<std::string>{"Header", "Difference"}));
  EXPECT_EQ(v.structure->fields[0].a, "");
  EXPECT_EQ(v.structure->fields[0].b, "");

  std::string html = Page(in);
  EXPECT_TRUE(Balanced(html));
  EXPECT_EQ(CountOf(html, "<p>Values are not saved in this file.</p>"), 2u);
  EXPECT_FALSE(Has(html, "token-"));
  EXPECT_FALSE(Has(html, "application/json"));
  EXPECT_FALSE(Has(html, "&#34;id&#34;"));
  EXPECT_FALSE(Has(html, "<th>A</th>"));
  EXPECT_FALSE(Has(html, "<td class=\"v"));
  EXPECT_TRUE(Has(html, "<td class=\"t\"><span class=\"b kc warn\">changed</span></td>"));
  EXPECT_TRUE(Has(html, "<td class=\"t\"><span class=\"b kc warn\">200 \u2192 404</span></td>"));

  // Equal, binary and empty bodies keep their own messages.
  in.result.text.same = true;
  EXPECT_EQ(BuildView("", "", in).text.message, "The bodies are the same");
  in.result.text.mode = diff::Mode::kEmpty;
  EXPECT_EQ(BuildView("", "", in).text.message, "Both responses have no body");
  in.result.text.mode = diff::Mode::kBinary;
  in.result.text.same = false;
  EXPECT_EQ(BuildView("", "", in).text.message, "Binary bodies differ");
}

TEST_F(CompareReportTest, StatusAndHeaderRows) {
  Input in = Differing();
  in.result.headers.rows = {
      {"Date", {"Tue, 17 Nov 2026"}, {"Tue, 17 Nov 2026"}, diff::HeaderKind::kSame, true},
      {"X-New", {}, {"1"}, diff::HeaderKind::kAdded},
      {"X-Old", {"1"}, {}, diff::HeaderKind::kRemoved},
      {"X-Request-Id", {"a"}, {"b"}, diff::HeaderKind::kChanged, true},
      {"X-Vary", {"a", "b"}, {"a", "c"}, diff::HeaderKind::kChanged},
  };
  View v = BuildView("", "", in);
  const auto& rows = v.headers.rows;
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_TRUE(rows[0].label);
  EXPECT_EQ(rows[0].a, "200 OK");
  EXPECT_EQ(rows[0].b, "404 Not Found");
  EXPECT_EQ(rows[0].difference, "200 \u2192 404");
  EXPECT_EQ(rows[0].tone, "warn");
  struct Want {
    std::string_view difference, tone;
    bool same;
  };
  const Want want[] = {{"same", "muted", true},
                       {"added", "ok", false},
                       {"removed", "bad", false},
                       {"always differs", "muted", true},
                       {"changed", "warn", false}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(rows[i + 1].difference, want[i].difference) << rows[i + 1].name;
    EXPECT_EQ(rows[i + 1].tone, want[i].tone) << rows[i + 1].name;
    EXPECT_EQ(rows[i + 1].same, want[i].same) << rows[i + 1].name;
  }
  EXPECT_EQ(rows[5].a, "a, b");
  EXPECT_EQ(v.headers.note, "Date, X-Request-Id always differ and are not counted");

  std::string html = Page(in);
  EXPECT_TRUE(Has(html,
                  "<tr><td class=\"label\">Status</td><td class=\"v\">200 OK</td>"
                  "<td class=\"v changed\">404 Not Found</td></tr>"));
  EXPECT_TRUE(Has(html, "<tr class=\"same\"><td class=\"f\">Date</td>"));
  EXPECT_TRUE(Has(html,
                  "<td class=\"f\">X-New</td><td class=\"v\"><span class=\"muted\">\u2014"
                  "</span></td><td class=\"v changed\">1</td>"));
  // A volatile header is "same": its B value is never marked changed.
  EXPECT_TRUE(Has(html, "<td class=\"v\">a</td><td class=\"v\">b</td>"));

  EXPECT_EQ(StatusText(0), "\u2014");
  EXPECT_EQ(StatusText(503), "503 Service Unavailable");
  EXPECT_EQ(StatusText(299), "299");
  // A missing status or start time is shown as a dash.
  in.b.status = 0;
  in.b.started_at = {};
  v = BuildView("", "", in);
  EXPECT_EQ(v.sides[1].properties[3].value, "\u2014");
  EXPECT_EQ(v.sides[1].properties[4].value, "\u2014");
}

TEST_F(CompareReportTest, StructureTableAndTheHowComparedItems) {
  Input in = Differing();
  in.structure->changes = {
      Change("", contract::kChangeType, contract::kObject, contract::kArray),
      Change("name", contract::kChangeAdded, {}, contract::kString, "", "Ann"),
      Change("price", contract::kChangeValue, contract::kNumber, contract::kNumber, "1", "2"),
      Change("size", contract::kChangeMissing, contract::kNumber, {}, "3", ""),
      Change("tag", contract::kChangeNull, contract::kString, contract::kString | contract::kNull,
             "x", "null"),
  };
  in.structure->partial = true;
  View v = BuildView("", "", in);
  const auto& fields = v.structure->fields;
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[0].path, "whole body");
  EXPECT_TRUE(fields[0].root);
  EXPECT_EQ(fields[0].kind, "object \u2192 array");
  std::vector<std::pair<std::string, std::string>> kinds;
  for (const auto& f : fields) kinds.emplace_back(f.kind, f.tone);
  EXPECT_EQ(kinds,
            (std::vector<std::pair<std::string, std::string>>{{"object \u2192 array", "warn"},
                                                              {"added", "ok"},
                                                              {"value", "muted"},
                                                              {"removed", "bad"},
                                                              {"became null", "muted"}}));
  EXPECT_EQ(v.metrics[0].value, "5");
  EXPECT_EQ(v.metrics[0].tone, "warn");
  EXPECT_EQ(v.structure->partial, "The structure is incomplete: the body is too large or too deep");
  EXPECT_EQ(v.method.size(), 3u);

  std::string html = Page(in);
  EXPECT_TRUE(Has(html, "<td class=\"f root\">whole body</td>"));
  EXPECT_TRUE(Has(html,
                  "<td class=\"v\"><span class=\"muted\">\u2014</span></td>"
                  "<td class=\"v changed\">Ann</td>"));
  EXPECT_TRUE(Has(html, "<td class=\"v\">3</td><td class=\"v\"><span class=\"muted\">"));

  // Types only: one more How compared item and the types text under the table.
  in.values = false;
  v = BuildView("", "", in);
  ASSERT_EQ(v.method.size(), 4u);
  EXPECT_EQ(v.method[1].str(),
            "Values of the same type are not differences: the responses were compared by types.");
  EXPECT_EQ(v.structure->same,
            "2 fields are the same \u00b7 values of the same type are not differences");

  // No structure comparison: no section and two counters.
  in.structure.reset();
  v = BuildView("", "", in);
  EXPECT_FALSE(v.structure.has_value());
  ASSERT_EQ(v.metrics.size(), 2u);
  EXPECT_EQ(v.metrics[0].label, "line changed");
  EXPECT_EQ(v.metrics[1].label, "differences in status and headers");
  EXPECT_FALSE(Has(Page(in), "<h2>Structure</h2>"));
}

TEST_F(CompareReportTest, MarkedRowsFormPlacesWithinAHunk) {
  Input in = Differing();
  auto changed = [](int line, int shape) {
    return Row(RowKind::kChanged, Line(line, {{"x", true}}, "p", ValueKind::kNumber),
               Line(line, {{"y", true}}, "p", ValueKind::kString), shape);
  };
  in.structure->changes.push_back(Change("q", contract::kChangeAdded, {}, contract::kString));
  in.result.text.shape_changes = 3;
  in.result.text.trailing = 4;
  in.result.text.hunks = {
      {0,
       {changed(1, 0), changed(2, 0), Row(RowKind::kEqual, Line(3, "z"), Line(3, "z")),
        changed(4, 0),
        // Pointing past the structure's changes: no hint, so not marked.
        changed(5, 7)}},
      {5,
       {Row(RowKind::kAdded, std::nullopt, Line(11, {{"  \"q\": 1", true}}), 1), changed(12, 9)}},
  };
  View v = BuildView("", "", in);
  const auto& lines = v.text.lines;
  ASSERT_EQ(lines.size(), 9u);
  struct Want {
    std::size_t line;
    bool marked, start, end;
  };
  const Want want[] = {{0, true, true, false},  {1, true, false, true},   {2, false, false, false},
                       {3, true, true, true},   {4, false, false, false}, {6, true, true, true},
                       {7, false, false, false}};
  for (const auto& w : want) {
    const LineView& line = lines[w.line];
    EXPECT_EQ(!line.shape.empty(), w.marked) << w.line;
    EXPECT_EQ(line.place_start, w.start) << w.line;
    EXPECT_EQ(line.place_end, w.end) << w.line;
  }
  EXPECT_EQ(lines[5].gap, "5 unchanged lines");
  EXPECT_EQ(lines[8].gap, "4 unchanged lines");
  EXPECT_EQ(lines[0].shape, "type: number \u2192 string");
  EXPECT_EQ(lines[6].shape, "field only in B");
  EXPECT_EQ(lines[0].cells[0].sign, "{\u2022}");
  EXPECT_EQ(lines[4].cells[0].sign, "\u2212");
  EXPECT_EQ(lines[4].cells[1].sign, "+");
  EXPECT_EQ(lines[6].cells[0].class_name, "blank");
  EXPECT_EQ(lines[6].cells[1].class_name, "add");
  EXPECT_EQ(lines[6].cells[1].sign, "{\u2022}");
  // Added lines show by their colour alone; changed parts only on changed rows.
  EXPECT_FALSE(lines[6].cells[1].parts[0].changed);
  EXPECT_TRUE(lines[0].cells[0].parts[0].changed);
  EXPECT_EQ(v.text.legend.str(),
            "<b>{\u2022}</b> \u2014 the model changed: a field\u2019s type, or a field present in "
            "only one response \u00b7 3 places");

  std::string html = Page(in);
  EXPECT_TRUE(Balanced(html));
  EXPECT_EQ(CountOf(html, "<div class=\"place\">"), 3u);
  EXPECT_TRUE(Has(html,
                  "<div class=\"place\"><div class=\"dl shp\" title=\"type: number \u2192 "
                  "string\"><div class=\"dc del\"><span class=\"no\">1</span><span "
                  "class=\"sg\">{\u2022}</span><span class=\"tx\"><span class=\"ch\">x"
                  "</span></span></div>"));
  EXPECT_TRUE(Has(html,
                  "<div class=\"dg\">5 unchanged lines</div><div class=\"place\">"
                  "<div class=\"dl shp\" title=\"field only in B\"><div class=\"dc blank\">"
                  "</div>"));
  EXPECT_TRUE(Has(html, "<p class=\"legend\"><b>{\u2022}</b> \u2014 the model"));
}

TEST_F(CompareReportTest, EmbeddedJsonTagCutLinesAndTheRowLimit) {
  Input in = Differing();
  diff::Cell carrier =
      Line(2, {{"  \"payload\": {", false}}, "payload~", ValueKind::kObject, "payload~");
  diff::Cell cut = Line(3, std::string(1000, 'x'));
  cut.cut = true;
  in.result.text.hunks = {{0,
                           {Row(RowKind::kChanged, carrier, Line(2, "  \"payload\": {")),
                            Row(RowKind::kEqual, cut, cut)}}};
  in.result.text.truncated = true;
  in.result.text.trailing = 0;
  View v = BuildView("", "", in);
  EXPECT_EQ(v.text.notes, std::vector<std::string>{"Only the first 5,000 lines are shown"});
  ASSERT_EQ(v.text.lines.size(), 2u);
  EXPECT_TRUE(v.text.lines.back().gap.empty());
  const CellView& a = v.text.lines[0].cells[0];
  EXPECT_EQ(a.tag, "~ JSON in string");
  EXPECT_EQ(a.tag_hint, "The server sent this value as a string. Path inside it: payload~");
  EXPECT_EQ(v.text.lines[0].cells[1].tag, "");
  // Equal rows carry neither sign nor class.
  EXPECT_EQ(v.text.lines[1].cells[0].sign, "");
  EXPECT_EQ(v.text.lines[1].cells[0].class_name, "");

  std::string html = Page(in);
  EXPECT_TRUE(Has(html, "<p>Only the first 5,000 lines are shown</p>"));
  EXPECT_TRUE(Has(html,
                  " <span class=\"muted\" title=\"The server sent this value as a string. "
                  "Path inside it: payload~\">~ JSON in string</span></span></div>"));
  EXPECT_TRUE(Has(html, "xx<span class=\"muted\">\u2026</span></span>"));  // cut
  EXPECT_FALSE(Has(html, "<div class=\"dg\">"));
}

TEST_F(CompareReportTest, DataNeverBecomesMarkup) {
  Input in = Differing();
  in.endpoint = "GET /a/<img src=x>";
  in.a.host = "<b>a.example.test</b>";
  in.b.host = "b.example.test\"><script>";
  in.a.path = "/a?q=<script>alert(1)</script>";
  in.result.text.hunks = {{0,
                           {Row(RowKind::kChanged,
                                Line(1, {{"<script>alert('a')</script>", true}}, "x\"y",
                                     ValueKind::kString, "x\" onmouseover=\"alert(1)"),
                                Line(1, {{"</div></div><script>", true}}))}}};
  in.result.headers.rows = {
      {"X-<i>", {"\"quoted\" & <b>"}, {"'single'"}, diff::HeaderKind::kChanged}};
  in.structure->changes[0].path = "<path>";
  in.structure->changes[0].now_example = "<svg onload=alert(1)>";

  std::string html = Page(in);
  EXPECT_TRUE(Balanced(html));
  for (std::string_view raw : {"<script", "<b>a.example", "<img", "<i>", "<svg", "<path>",
                               "\" onmouseover", "</div></div><script"}) {
    EXPECT_FALSE(Has(html, raw)) << raw;
  }
  EXPECT_TRUE(Has(html, "&lt;script&gt;alert(&#39;a&#39;)&lt;/script&gt;"));
  EXPECT_TRUE(Has(html, "<code>&lt;b&gt;a.example.test&lt;/b&gt;</code>"));
  EXPECT_TRUE(Has(html, "<title>GET /a/&lt;img src=x&gt; \u2014 comparison</title>"));
  EXPECT_TRUE(Has(html,
                  "title=\"The server sent this value as a string. Path inside it: x&#34; "
                  "onmouseover=&#34;alert(1)\""));
  EXPECT_TRUE(Has(html, "&#34;quoted&#34; &amp; &lt;b&gt;"));
}

TEST_F(CompareReportTest, ARealComparisonOfTwoJsonResponses) {
  diff::Side a{200,
               {{"Content-Type", {"application/json"}}, {"Date", {"Wed, 18 Nov 2026"}}},
               R"({"id":17,"title":"<script>alert(1)</script>","sale":false,)"
               R"("meta":{"payload":"{\"v\":1}"}})"};
  diff::Side b{404,
               {{"content-type", {"application/json"}}, {"Date", {"Thu, 19 Nov 2026"}}},
               R"({"id":"17","title":"<script>alert(1)</script>","stock":4,)"
               R"("meta":{"payload":"{\"v\":2}"}})"};
  auto result = diff::Exchanges(base::Context::Background(), a, b);
  ASSERT_TRUE(result.has_value());
  auto before = contract::Parse(a.body);
  auto after = contract::Parse(b.body);
  ASSERT_TRUE(before.has_value() && after.has_value());

  Input in = Identical();
  in.result = *result;
  in.structure = contract::CompareResponses(*before, true, *after);
  in.result.text.MarkShapes(in.structure->ShapeMarks());
  in.a.server = "10.0.0.1:443";
  in.b.server = "10.0.0.2:443";
  View v = BuildView("Varnholt Dravo", "1.2.3", in);
  EXPECT_EQ(v.headline, "Responses differ");
  EXPECT_EQ(v.origin.str(),
            "Different servers: A — <code>10.0.0.1:443</code>, B — <code>10.0.0.2:443</code>");
  EXPECT_EQ(v.headers.rows[0].difference, "200 \u2192 404");
  EXPECT_EQ(v.headers.note, "Date always differ and are not counted");
  EXPECT_GT(in.result.text.shape_changes, 0);
  EXPECT_FALSE(v.text.legend.empty());
  bool tagged = false;
  for (const auto& line : v.text.lines) tagged = tagged || line.cells[0].tag == "~ JSON in string";
  EXPECT_TRUE(tagged);

  std::string html = Page(in);
  EXPECT_TRUE(Balanced(html));
  EXPECT_FALSE(Has(html, "<script"));
  EXPECT_TRUE(Has(html, "&lt;script&gt;alert(1)&lt;/script&gt;"));
  EXPECT_TRUE(Has(html, "<div class=\"place\"><div class=\"dl shp\""));
}

TEST_F(CompareReportTest, RussianPage) {
  l10n::Set("ru");
  Input in = Differing();
  in.result.text.changes = 5;
  View v = BuildView("Varnholt Dravo", "1.2.3", in);
  EXPECT_EQ(v.lang, "ru");
  EXPECT_EQ(v.headline, "Ответы различаются");
  EXPECT_EQ(v.metrics[1].label, "строк изменено");
  EXPECT_EQ(v.sides[0].properties[4].value, "18 ноября, 12:00:05");
  EXPECT_EQ(v.footer, "Varnholt Dravo 1.2.3 \u00b7 снимок 18 ноября 2026, 15:30");
  EXPECT_TRUE(Has(Page(in), "<html lang=\"ru\">"));
}

TEST_F(CompareReportTest, BodiesCutForTheComparisonAndAtCaptureHaveTheirOwnNotes) {
  const std::string five = "Bodies over 5 MB are compared by their first 5 MB";
  const std::string recorded =
      "A body was recorded only in part: it is compared as far as it was kept";
  struct Case {
    bool cut, truncated;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {true, false, {five}},
      {false, true, {recorded}},
      {true, true, {five, recorded}},
  };
  for (const auto& c : cases) {
    Input in = Differing();
    in.result.partial = true;
    in.result.cut = c.cut;
    in.result.truncated = c.truncated;
    EXPECT_EQ(BuildView("Varnholt Dravo", "1.2.3", in).text.notes, c.notes);
  }
}

}  // namespace
}  // namespace dravo::comparereport
