/*
 * Checks the section on model changes, the notes on counting and the raw-data card, first through
 * their functions and at the end in the rendered document. The helpers build a small input with
 * two tracked monitors and two stored bodies, and each test then alters the fields it is about.
 * Expected texts are written out in English and Russian, so a change of a phrase, a plural form or
 * a number format shows up here. The two formatters are constant and each test builds its own
 * input, so the order of the tests does not matter.
 */
#include "platform/monitoringreport/sections_models.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "domain/apiclient/environment.h"
#include "platform/monitoringreport/document.h"
#include "platform/monitoringreport/document_test_support.h"

namespace dravo::monitoringreport {
namespace {

using testing::Rendered;

using std::chrono::milliseconds;
using std::chrono::minutes;

// Times are expected in UTC with these formatters: 10:00:05Z has to print as 10:00:05.
const Formatter kEn("en", {});
const Formatter kRu("ru", {});

// The parse result is dereferenced at once, so the text has to be a valid timestamp.
base::Time At(std::string_view rfc3339) { return *base::ParseTime(rfc3339); }

// Every check counts as up. With `models` false and at least one check the monitor is untracked;
// the interval of 60 s is what the notes on counting start from.
uptime::MonitorReport Monitor(std::string id, std::int64_t checks, bool models) {
  uptime::MonitorReport m;
  m.monitor.id = uptime::TargetID(id);
  m.monitor.name = "Monitor " + id;
  m.monitor.method = "GET";
  m.monitor.url = "https://api.example.com/" + id;
  m.monitor.interval_seconds = 60;
  m.tally.checks = checks;
  m.tally.up = checks;
  m.models = models;
  return m;
}

// The key is given as the excerpt holds it, JSON quotes included; braces and array items have an
// empty one.
contract::ExcerptLine Line(int number, std::string key, std::string value, std::string kind,
                           bool marked) {
  contract::ExcerptLine line;
  line.number = number;
  line.depth = 1;
  line.key = std::move(key);
  line.value = std::move(value);
  line.kind = std::move(kind);
  line.marked = marked;
  return line;
}

// {"id": 2490, "price": "12.50", "token": "t0k3n", "note": "sekrit"} with price and token marked.
Body PriceBody() {
  Body body;
  body.saved = true;
  // The value "sekrit" sits on a line without a key, so only the list of secrets can hide it,
  // while "t0k3n" has to be hidden by its field name.
  body.excerpt.lines = {Line(1, "", "{", "open", false),
                        Line(2, "\"id\"", "2490", "number", false),
                        Line(3, "\"price\"", "\"12.50\"", "string", true),
                        Line(4, "\"token\"", "\"t0k3n\"", "string", true),
                        Line(5, "", "\"sekrit\"", "string", false),
                        Line(6, "", "}", "close", false)};
  // The gap goes in just before the closing brace. Six numbered lines and three skipped ones make
  // the total of nine.
  contract::ExcerptLine gap;
  gap.gap = 3;
  body.excerpt.lines.insert(body.excerpt.lines.begin() + 5, gap);
  body.excerpt.total = 9;
  return body;
}

// Status 200 and 42 ms are fixed, which is where the "200 · 42 ms" of the expected cards comes
// from.
uptime::BeatRef Ref(std::string_view at, std::string server, std::string exchange) {
  return {At(at), std::move(server), 200, milliseconds(42), std::move(exchange)};
}

// An open change by default: accepted_at is not set and no server is listed, so tests add only
// what they need. The exchange name must match a key in WithShapes for the body to be found.
uptime::ShapeEvent Event(std::string monitor, std::string_view at) {
  uptime::ShapeEvent e;
  e.monitor_id = uptime::TargetID(monitor);
  e.at = At(at);
  e.total = 1;
  e.paths = {{"data.price", "type", {"number"}, {"string"}}};
  e.after = 5;
  e.first_after = Ref(at, "api.example.com:443", "x-after");
  return e;
}

// Both exchanges hold the same body, so the examples before and after a change come out equal in
// the tests below.
Input WithShapes(std::vector<uptime::ShapeEvent> events) {
  Input in;
  in.mask = Mask({"sekrit"});
  in.report.monitors = {Monitor("m1", 10, true), Monitor("m2", 10, true)};
  in.report.shapes = std::move(events);
  in.bodies["x-after"] = PriceBody();
  in.bodies["x-before"] = PriceBody();
  return in;
}

// Accepted and open changes of several monitors, one of a monitor the report does not list and
// one without a named server: one row each, never shortened.
TEST(ReportShapes, OneRowPerChange) {
  uptime::ShapeEvent accepted = Event("m1", "2026-03-03T10:00:05Z");
  accepted.total = 3;
  accepted.accepted_at = At("2026-03-03T12:30:00Z");
  // The nameless server adds to the count but not to the names: 4 + 2 + 1 gives 7 responses
  // before. The default port 443 is dropped from the text and 8443 stays.
  accepted.servers = {{"api.example.com:443", {}, 4}, {"", {}, 2}, {"10.0.0.2:8443", {}, 1}};
  // Large enough to show the thousands separator.
  accepted.after = 1234;
  // With no servers at all, the count before is 0 and the server cell says unknown.
  uptime::ShapeEvent open = Event("m2", "2026-03-03T11:00:00Z");
  // No monitor has this id, so name and request are blank, yet the row must stay.
  uptime::ShapeEvent stray = Event("gone", "2026-03-03T11:30:00Z");
  stray.servers = {{"", {}, 3}};
  Input in = WithShapes({accepted, open, stray});
  const MonitorIndex index(in.report);

  ShapesView view = ShapesOf(index, kEn, in);
  EXPECT_EQ(view.count, "3");
  EXPECT_EQ(view.untracked, "");
  ASSERT_EQ(view.rows.size(), 3u);
  ASSERT_EQ(view.details.size(), 3u);
  struct Row {
    std::string time, name, request, servers, changes, before, after, accepted;
    bool open;
  };
  const Row want[] = {
      {"Mar 3, 10:00:05", "Monitor m1", "GET https://api.example.com/m1",
       "<code>api.example.com</code>, <code>10.0.0.2:8443</code>", "3", "7", "1,234",
       "Mar 3, 12:30", false},
      {"Mar 3, 11:00:00", "Monitor m2", "GET https://api.example.com/m2",
       "<span class=\"muted\">unknown</span>", "1", "0", "5", "not accepted", true},
      {"Mar 3, 11:30:00", "", "", "<span class=\"muted\">unknown</span>", "1", "3", "5",
       "not accepted", true},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ShapeRow& got = view.rows[i];
    EXPECT_EQ(got.time, want[i].time);
    EXPECT_EQ(got.name, want[i].name);
    EXPECT_EQ(got.request, want[i].request);
    EXPECT_EQ(got.servers.str(), want[i].servers);
    EXPECT_EQ(got.changes, want[i].changes);
    EXPECT_EQ(got.before, want[i].before);
    EXPECT_EQ(got.after, want[i].after);
    EXPECT_EQ(got.accepted, want[i].accepted);
    EXPECT_EQ(got.open, want[i].open);
  }
  // The title names the same two servers as the row, as plain text and without code elements.
  EXPECT_EQ(view.details[0].title.str(),
            "Mar 3, 10:00:05 · <code>GET https://api.example.com/m1</code> · api.example.com, "
            "10.0.0.2:8443 — 3 changes");
  EXPECT_EQ(view.details[0].intro,
            "1,234 responses from api.example.com, 10.0.0.2:8443 in the new model since then. "
            "Accepted in Dravo Mar 3, 12:30.");
  // No named server: the title and intro have an empty servers text, nothing fails.
  EXPECT_EQ(view.details[2].title.str(), "Mar 3, 11:30:00 · <code></code> ·  — 1 change");

  ShapesView ru = ShapesOf(index, kRu, in);
  // Russian has its own plural form for three, so the title below also checks the choice of form.
  EXPECT_EQ(ru.rows[1].accepted, "не принято");
  EXPECT_EQ(ru.details[0].title.str(),
            "3 мар, 10:00:05 · <code>GET https://api.example.com/m1</code> · api.example.com, "
            "10.0.0.2:8443 — 3 изменения");
}

TEST(ReportShapes, UntrackedMonitorsWithOrWithoutChanges) {
  Input in = WithShapes({});
  // Monitors a and d have checks but no model. Monitor b is left out for having no checks and c
  // because it is tracked, hence two names.
  in.report.monitors = {Monitor("a", 5, false), Monitor("b", 0, false), Monitor("c", 5, true),
                        Monitor("d", 1, false)};
  ShapesView view = ShapesOf(MonitorIndex(in.report), kEn, in);
  EXPECT_TRUE(view.rows.empty());
  EXPECT_EQ(view.count, "");
  EXPECT_EQ(view.untracked, "2 monitors have no tracked response model: Monitor a, Monitor d.");
  // Now a change and an untracked monitor stand together: the list must not depend on the table
  // being empty. One name also brings the singular phrase.
  in.report.monitors.resize(1);
  in.report.shapes = {Event("a", "2026-03-03T10:00:00Z")};
  // A new index, since the monitor list was cut after the first one was made.
  const MonitorIndex index(in.report);
  view = ShapesOf(index, kEn, in);
  EXPECT_EQ(view.rows.size(), 1u);
  EXPECT_EQ(view.untracked, "1 monitor has no tracked response model: Monitor a.");
  EXPECT_EQ(ShapesOf(index, kRu, in).untracked,
            "У 1 монитора нет отслеживаемой модели ответа: Monitor a.");
}

TEST(ReportShapes, DetailFieldsMoreAndCards) {
  uptime::ShapeEvent e = Event("m1", "2026-03-03T10:00:00Z");
  // Five paths are listed below, so two of the seven changes are left for the "more" text.
  e.total = 7;
  // Each path has its own outcome: a plain value, a value hidden by its field name, the renamed
  // "json" type, a field with no type after and one with no type before. The last three keys are
  // not in the stored body, so their examples stay empty.
  e.paths = {{"data.price", "type", {"number"}, {"string"}},
             {"data.token", "type", {"string"}, {"string", "null"}},
             {"data.meta", "type", {"object"}, {"json"}},
             {"data.gone", "missing", {"number"}, {}},
             {"data.fresh", "added", {}, {"boolean"}}};
  e.servers = {{"api.example.com:443", {}, 4}};
  // A server still on the previous model; its 9 checks become a sentence of the intro.
  e.others = {{"10.0.0.2:443", 9, 0}};
  // Without a server name the card goes from the time straight to the status.
  e.last_before = Ref("2026-03-03T09:59:00Z", "", "x-before");
  Input in = WithShapes({e});
  const MonitorIndex index(in.report);

  // The names are passed by hand here, already free of empty ones, as ShapesOf would pass them.
  ShapeDetail d = ShapeDetailOf({"api.example.com:443"}, in, e, index[e.monitor_id], kEn);
  EXPECT_EQ(d.intro,
            "5 responses from api.example.com in the new model since then. 10.0.0.2 gave 9 "
            "responses in the previous model over the same time.");
  std::vector<std::vector<std::string>> fields;
  for (const auto& f : d.fields) fields.push_back({f.path, f.was, f.now, f.before, f.after});
  // The mask replaces the text inside the JSON quotes and leaves the quotes in place.
  const std::string hidden = "\"" + std::string(apiclient::kMask) + "\"";
  EXPECT_EQ(fields, (std::vector<std::vector<std::string>>{
                        {"data.price", "number", "string", "\"12.50\"", "\"12.50\""},
                        {"data.token", "string", "string | null", hidden, hidden},
                        {"data.meta", "object", "string (JSON)", "", ""},
                        {"data.gone", "number", "none", "", ""},
                        {"data.fresh", "none", "boolean", "", ""},
                    }));
  EXPECT_EQ(d.more, "2 more changes are visible in the responses below.");
  ASSERT_EQ(d.cards.size(), 2u);
  EXPECT_EQ(d.cards[0].title, "Last before");
  EXPECT_EQ(d.cards[0].meta, "Mar 3, 09:59:00 · 200 · 42 ms");
  EXPECT_EQ(d.cards[1].title, "First after");
  EXPECT_EQ(d.cards[1].meta, "Mar 3, 10:00:00 · api.example.com · 200 · 42 ms");
  EXPECT_EQ(ShapeDetailOf({}, in, e, index[e.monitor_id], kRu).more,
            "Ещё 2 изменения видны в ответах ниже.");

  // Without a last response before, one card; a listed count at or above the total says no more.
  e.last_before.reset();
  // Equal to the number of listed paths: nothing is left over, so no text may say "0 more".
  e.total = 5;
  d = ShapeDetailOf({}, in, e, index[e.monitor_id], kEn);
  EXPECT_EQ(d.more, "");
  ASSERT_EQ(d.cards.size(), 1u);
  EXPECT_EQ(d.cards[0].title, "First after");
  // Below the number listed, where a plain subtraction would give 1 - 5 = -4.
  e.total = 1;
  EXPECT_EQ(ShapeDetailOf({}, in, e, index[e.monitor_id], kEn).more, "");
}

// A body that was not kept, one that is not in the map and a reference without an exchange all
// read as no body.
TEST(ReportShapes, MissingBodiesGiveTheNoteAndNoExamples) {
  uptime::ShapeEvent e = Event("m1", "2026-03-03T10:00:00Z");
  // An empty exchange name, so the card before the change lacks a body in both rounds.
  e.last_before = Ref("2026-03-03T09:59:00Z", "", "");
  Input in = WithShapes({e});
  // The body is in the map but marked as not kept, which must count the same as an absent one.
  in.bodies["x-after"].saved = false;
  // The first name leads to the body that was not kept, the second to no entry at all.
  for (const std::string exchange : {"x-after", "x-unknown"}) {
    SCOPED_TRACE(exchange);
    e.first_after.exchange_id = exchange;
    // An empty monitor will do, as only cards and examples are looked at.
    ShapeDetail d = ShapeDetailOf({}, in, e, {}, kEn);
    // A missing body changes what a card says, not how many cards there are.
    ASSERT_EQ(d.cards.size(), 2u);
    for (const auto& card : d.cards) {
      EXPECT_TRUE(card.lines.empty());
      EXPECT_EQ(card.note,
                "Body not kept: Dravo keeps bodies of failures, model changes and one response a "
                "day. Time, server and model are in the history.");
    }
    EXPECT_EQ(d.fields[0].before, "");
    EXPECT_EQ(d.fields[0].after, "");
  }
}

TEST(ReportShapes, ExampleTakesTheFirstMarkedLineOfTheLastKey) {
  Body body = PriceBody();
  // An unmarked line with the right key placed ahead of the marked one; taking it would give 1 as
  // the price.
  body.excerpt.lines.insert(body.excerpt.lines.begin() + 1, Line(2, "price", "1", "number", false));
  // Marked and without a key, for the path that ends in a bracket. The earlier keyless line is not
  // marked and has to be passed over.
  body.excerpt.lines.push_back(Line(9, "", "7", "number", true));
  // The excerpt holds this key with its inner quote escaped while the path has it bare, so they
  // match only after quoting.
  body.excerpt.lines.push_back(Line(10, "\"a\\\"b\"", "\"q\"", "string", true));
  // Here the price is the listed secret; the token is still hidden by its name.
  const Mask mask({"12.50"});
  struct Case {
    std::string_view path;
    std::string want;
  };
  const Case cases[] = {
      {"data.items[].price", "\"" + std::string(apiclient::kMask) + "\""},  // the secret value
      {"price", "\"" + std::string(apiclient::kMask) + "\""},
      {"data.token", "\"" + std::string(apiclient::kMask) + "\""},
      {"meta~token", "\"" + std::string(apiclient::kMask) + "\""},
      {"data.id", ""},  // not marked
      {"data.items[]", "7"},
      {"x.a\"b", "\"q\""},  // quoted with escapes
      {"data.nothing", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Example(&body, c.path, mask), c.want) << c.path;
  }
  EXPECT_EQ(Example(nullptr, "price", mask), "");
  // The same line with no secrets listed shows its value, so the mask above is what hid it.
  EXPECT_EQ(Example(&body, "data.price", Mask()), "\"12.50\"");
}

TEST(ReportShapes, TypeLists) {
  EXPECT_EQ(TypeList(kEn, {"string", "null"}), "string | null");
  // Only "json" goes through the phrases; the other type names are printed as they come, in the
  // order given.
  EXPECT_EQ(TypeList(kEn, {"json", "number"}), "string (JSON) | number");
  EXPECT_EQ(TypeList(kEn, {}), "none");
  EXPECT_EQ(TypeList(kRu, {"json"}), "строка (JSON)");
  EXPECT_EQ(TypeList(kRu, {}), "нет");
}

TEST(ReportShapes, CardLinesAreMaskedAndMetaRoundsWholeMicroseconds) {
  const Body body = PriceBody();
  const Mask mask({"sekrit"});
  // An IPv6 address loses its brackets along with the default port.
  uptime::BeatRef ref = Ref("2026-03-03T10:00:00Z", "[::1]:443", "x");
  // A status of zero means no number to show, so the card has the time, the server and the
  // duration only.
  ref.status_code = 0;
  ref.total = std::chrono::nanoseconds(12'500'999);  // 12 500 µs: halves away from zero
  ExchangeCard card = CardOf("First after", &body, mask, ref, kEn);
  EXPECT_EQ(card.meta, "Mar 3, 10:00:00 · ::1 · 13 ms");
  EXPECT_EQ(card.note, "");
  std::vector<std::string> values;
  // Gap texts are put among the values, so one comparison covers both the order of the lines and
  // the masking.
  for (const auto& line : card.lines) values.push_back(line.gap.empty() ? line.value : line.gap);
  const std::string hidden = "\"" + std::string(apiclient::kMask) + "\"";
  // The first hidden value is the token, by its field name; the second is the keyless line, by the
  // list of secrets. Braces and the other values stay as they were.
  EXPECT_EQ(values, (std::vector<std::string>{"{", "2490", "\"12.50\"", hidden, hidden,
                                              "3 unchanged lines", "}"}));
  // Cut to 12 499 µs, this is 12.499 ms and shows as 12. Rounding to the nearest microsecond first
  // would give 12 500 and then 13, so this case tells the two apart.
  ref.total = std::chrono::nanoseconds(12'499'999);
  ref.server.clear();
  // Without a body, a server and a status the line still holds the time and the duration.
  EXPECT_EQ(CardOf("x", nullptr, mask, ref, kEn).meta, "Mar 3, 10:00:00 · 12 ms");
}

TEST(ReportMethod, SpreadOfASetting) {
  // The callback adds the unit; the low end of a range is printed bare, so "s" appears once.
  auto seconds = [](std::int64_t n) {
    return kEn.T("platform.monitoringreport.seconds-unit", {{"count", std::to_string(n)}});
  };
  auto plain = [](std::int64_t n) { return std::to_string(n); };
  EXPECT_EQ(Spread(kEn, seconds, {30, 60, 60}), "from 30 to 60 s");
  EXPECT_EQ(Spread(kEn, seconds, {60, 60}), "60 s");
  // No values read as zero rather than as an empty text.
  EXPECT_EQ(Spread(kEn, seconds, {}), "0 s");
  EXPECT_EQ(Spread(kEn, plain, {}), "0");
  // Given high to low: the ends are the smallest and the largest value, not the first and the
  // last.
  EXPECT_EQ(Spread(kEn, seconds, {3600, 1200}), "from 1200 to 3600 s");
  EXPECT_EQ(Spread(kRu, plain, {0, 3}), "от 0 до 3");
}

TEST(ReportMethod, FileSizes) {
  struct Case {
    std::int64_t bytes;
    std::string en, ru;
  };
  // The unit is chosen by the bytes, before rounding. One byte short of a mebibyte is therefore
  // still in KB and rounds to 1,024, and one byte short of a gibibyte shows as 1,024.0 MB. Zero
  // and 512 bytes are raised to 1 KB.
  const Case cases[] = {
      {0, "1 KB", "1 КБ"},
      {512, "1 KB", "1 КБ"},
      {1536, "2 KB", "2 КБ"},  // an exact half goes to even
      {2560, "2 KB", "2 КБ"},
      {1'048'575, "1,024 KB", "1024 КБ"},
      {1'048'576, "1.0 MB", "1,0 МБ"},
      {1'572'864, "1.5 MB", "1,5 МБ"},
      {1'073'741'823, "1,024.0 MB", "1024,0 МБ"},
      {1'073'741'824, "1.0 GB", "1,0 ГБ"},
      {5'905'580'032, "5.5 GB", "5,5 ГБ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Megabytes(kEn, c.bytes), c.en) << c.bytes;
    EXPECT_EQ(Megabytes(kRu, c.bytes), c.ru) << c.bytes;
  }
}

TEST(ReportMethod, NotesFollowTheFileAndTheChains) {
  uptime::Report r;
  r.monitors = {Monitor("a", 1, true), Monitor("b", 1, true), Monitor("c", 1, true)};
  // The others keep 60 s, so the first note must give a range from 30 to 60.
  r.monitors[0].monitor.interval_seconds = 30;
  // The others have no retries, which makes the range from 0 to 2.
  r.monitors[1].monitor.retries = 2;
  // Two groups against three incidents by monitor: the note quotes both numbers, so they differ
  // here to show which is which.
  r.incidents.resize(2);
  r.incident_count = 3;
  // A file without a name stands for no CSV, and the notes then do not mention one.
  CSVFile none;
  std::vector<Html> items = MethodOf(none, r, kEn);
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[0].str(),
            "<b>Check</b> is one scheduled request of a monitor: interval from 30 to 60 s, "
            "retries after a failure from 0 to 2. A retry is a check too.");
  EXPECT_NE(items[2].str().find("Colour: from 99.9% normal, from 99% yellow"), std::string::npos);
  EXPECT_NE(items[4].str().find("are one row: 2 rows, 3 incidents by monitor."), std::string::npos);
  EXPECT_NE(items[5].str().find("at least 5% of checks"), std::string::npos);
  EXPECT_NE(items[6].str().find("became <code>null</code>"), std::string::npos);
  EXPECT_EQ(items[8].str(), "<b>Time</b> is local, UTC+00:00.");
  EXPECT_EQ(items[9].str(),
            "<b>Hidden</b> in the report: values of secret environment variables, of parameters "
            "and fields with <code>token</code>, <code>secret</code>, <code>password</code>, "
            "<code>key</code>, <code>authorization</code>, <code>cookie</code> in the name — "
            "“••••••••”. The report has no headers.");

  // One monitor with a chain is enough to add the eleventh note, at the end of the list.
  r.monitors[2].monitor.chain.emplace();
  CSVFile file;
  file.name = "r.csv";
  items = MethodOf(file, r, kEn);
  ASSERT_EQ(items.size(), 11u);
  // With a file, the note on time gains a sentence on the format used in the CSV.
  EXPECT_EQ(items[8].str(),
            "<b>Time</b> is local, UTC+00:00. The CSV uses ISO 8601 with the offset.");
  EXPECT_NE(items[9].str().find("in the report and the CSV:"), std::string::npos);
  EXPECT_NE(items[10].str().find("no longer than 5 min."), std::string::npos);
  // The chain is still set on the report, so the last note is there without a file too.
  EXPECT_NE(MethodOf(none, r, kRu)[10].str().find("не дольше 5 мин."), std::string::npos);
}

TEST(ReportMethod, RawDataOnlyWithAFile) {
  EXPECT_FALSE(RawOf(kEn, {}).shown);
  // The angle brackets in the name show that it is escaped in each piece of markup. One row brings
  // the singular form, and 2 621 440 bytes are exactly 2.5 MB.
  const CSVFile csv{"shop <prod>.csv", 1, 2'621'440, std::string(64, 'f')};
  RawView raw = RawOf(kEn, csv);
  EXPECT_TRUE(raw.shown);
  EXPECT_EQ(raw.file.str(),
            "Every check of the period is in the file next to this report: <code>shop "
            "&lt;prod&gt;.csv</code>");
  EXPECT_EQ(raw.size, "1 row and a header row · 2.5 MB · UTF-8, comma separated");
  EXPECT_EQ(raw.sha256, csv.sha256);
  // The file name stands in both commands, so it must be escaped in each.
  EXPECT_EQ(raw.verify.str(),
            "Verify: <code>shasum -a 256 shop &lt;prod&gt;.csv</code> on macOS and Linux, "
            "<code>certutil -hashfile shop &lt;prod&gt;.csv SHA256</code> on Windows. A matching "
            "sum means the file has not changed since the report was built.");
  ASSERT_EQ(raw.columns.size(), 12u);
  // Two CSV columns share one entry, so the entries are fewer than the columns of the file.
  EXPECT_EQ(raw.columns[2].name, "method, url");
  EXPECT_EQ(raw.columns[11].name, "chain_step");
  EXPECT_TRUE(std::none_of(raw.columns.begin(), raw.columns.end(),
                           [](const RawColumn& c) { return c.name == "stand"; }));
  EXPECT_EQ(RawOf(kRu, csv).size,
            "1 строка и строка заголовков · 2,5 МБ · UTF-8, разделитель — запятая");
  EXPECT_EQ(RawOf(kRu, csv).columns[0].meaning, "время проверки, ISO 8601 со смещением");
}

// Returns the text from the first marker up to the second, which is not included. Without the
// first marker the result is empty; without the second it runs to the end of the page.
std::string Between(const std::string& html, std::string_view from, std::string_view to) {
  auto start = html.find(from);
  if (start == std::string::npos) return {};
  auto end = html.find(to, start);
  return html.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The last sections as the document writes them, in either language, with and without a CSV.
TEST(ReportModelsDocument, ChangesNotesAndRawData) {
  struct Case {
    std::string language;
    std::string shapes, method, raw, row, first_note, sum, column;
  };
  const Case cases[] = {
      {"en", "<h2>Response model changes <span class=\"cnt\">1</span></h2>",
       "<h2>How it was counted</h2><div class=\"card\"><ul><li>", "<h2>Raw data</h2>",
       "<td class=\"num\">4 · 5</td><td><span class=\"b warn\">not accepted</span></td>",
       "<li><b>Check</b> is one scheduled request of a monitor: interval 60 s, retries after a "
       "failure 0. A retry is a check too.</li>",
       "<dl class=\"sum\"><dt>SHA-256</dt><dd><code>" + std::string(64, 'a') + "</code></dd></dl>",
       "<tr><td class=\"f\">total_ms</td><td>full response time, ms</td></tr>"},
      {"ru", "<h2>Изменения модели ответа <span class=\"cnt\">1</span></h2>",
       "<h2>Как считали</h2><div class=\"card\"><ul><li>", "<h2>Исходные данные</h2>",
       "<td class=\"num\">4 · 5</td><td><span class=\"b warn\">не принято</span></td>",
       "<li><b>Проверка</b> — один запрос монитора по расписанию: интервал 60 с, повторов после "
       "сбоя 0. Повтор — тоже проверка.</li>",
       "<dl class=\"sum\"><dt>SHA-256</dt><dd><code>" + std::string(64, 'a') + "</code></dd></dl>",
       "<tr><td class=\"f\">total_ms</td><td>полное время ответа, мс</td></tr>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    uptime::ShapeEvent e = Event("m1", "2026-03-03T10:00:00Z");
    // Four responses before and the five that Event sets give the "4 · 5" in the expected row.
    e.servers = {{"api.example.com:443", {}, 4}};
    e.last_before = Ref("2026-03-03T09:59:00Z", "api.example.com:443", "x-before");
    Input in = WithShapes({e});
    in.language = c.language;
    in.generated = {At("2026-03-04T09:30:00Z"), "UTC"};
    in.csv = {"shop.csv", 100, 4096, std::string(64, 'a')};
    // Leaves m1 alone, so the interval and the retries are single values and the notes say "60 s"
    // and "0" without a range.
    in.report.monitors.resize(1);
    const std::string html = Rendered(in);

    // The slice ends at the next heading, so a match further down the page does not count for this
    // section.
    const std::string shapes = Between(html, c.shapes, c.method);
    // An empty slice means the heading was not found; stopping here keeps the searches below from
    // failing for that reason alone.
    ASSERT_FALSE(shapes.empty());
    EXPECT_NE(shapes.find(c.row), std::string::npos);
    // The quotes of the JSON value are part of the example and appear escaped in the page.
    EXPECT_NE(shapes.find("<td class=\"f\">data.price</td><td class=\"t\"><span "
                          "class=\"was\">number</span></td><td class=\"t\"><span "
                          "class=\"now\">string</span></td><td class=\"v\">&#34;12.50&#34;</td>"),
              std::string::npos);
    // Both cards show a body with this secret, so one line left unmasked would be found here.
    EXPECT_EQ(shapes.find("sekrit"), std::string::npos);
    // The price is marked in the excerpt, which gives its line the "hl" class, and it keeps its
    // own number 3.
    EXPECT_NE(shapes.find("<div class=\"ln hl\"><span class=\"no\">3</span><span>  </span><span "
                          "class=\"k\">&#34;price&#34;</span><span class=\"p\">: </span><span "
                          "class=\"s\">&#34;12.50&#34;</span></div>"),
              std::string::npos);
    EXPECT_NE(shapes.find("<div class=\"ln gap\"><span class=\"no\"></span><span>"),
              std::string::npos);
    const std::string method = Between(html, c.method, c.raw);
    EXPECT_NE(method.find(c.first_note), std::string::npos);
    const std::string raw = Between(html, c.raw, "</main>");
    EXPECT_NE(raw.find(c.sum), std::string::npos);
    EXPECT_NE(raw.find(c.column), std::string::npos);
    EXPECT_NE(raw.find("<code>shasum -a 256 shop.csv</code>"), std::string::npos);

    // Without a file there is no raw-data section; without changes the none sentence, then the
    // monitors without a tracked model.
    in.csv = {};
    in.report.shapes.clear();
    // It has 10 checks, so without a model it moves to the list of untracked monitors.
    in.report.monitors[0].models = false;
    const std::string bare = Rendered(in);
    EXPECT_EQ(bare.find(c.raw), std::string::npos);
    EXPECT_NE(bare.find(c.language == "en"
                            ? "<p class=\"muted\">The response model did not change.</p><p "
                              "class=\"muted\">1 monitor has no tracked response model: Monitor "
                              "m1.</p>"
                            : "<p class=\"muted\">Модель ответа не менялась.</p><p "
                              "class=\"muted\">У 1 монитора нет отслеживаемой модели ответа: "
                              "Monitor m1.</p>"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace dravo::monitoringreport
