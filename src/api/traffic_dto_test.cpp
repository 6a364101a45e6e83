/*
 * Checks how traffic records become the records the API sends, and what those look like as JSON.
 * Each test builds its input by hand, passes it to one of the converters and compares either
 * single fields or the serialized text. Large results are compared with a stored fixture and
 * smaller ones with JSON written in the test, normalized by Canonical. FullSummary and
 * FailedDetail return a new value on each call, so a test can alter its copy without affecting
 * another. The cases concentrate on the edges: empty lists, absent parts, cut bodies, and the
 * order of effects and headers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/traffic_compare_dto.h"
#include "api/traffic_detail_dto.h"
#include "api/traffic_endpoints_dto.h"
#include "api/traffic_fixtures_test.h"
#include "api/traffic_list_dto.h"
#include "l10n/phrase.h"

namespace dravo::api {
namespace {

using testing::Canonical;
using testing::Fixture;
using testing::JsonOf;
using testing::TimeOf;

// Sets nothing but the kind. Callers add just the fields their case needs, so a field that shows
// up in the output unexpectedly can be traced to the converter or a default.
traffic::ChaosEffect Effect(const traffic::ChaosEffectKind& kind) {
  traffic::ChaosEffect e;
  e.kind = kind;
  return e;
}

// The values here and those in traffic_summary.json belong together: change one and the other has
// to follow. Most fields are filled with distinct values, so that two fields swapped in the
// conversion would show up as a difference.
traffic::Summary FullSummary() {
  traffic::Summary s;
  s.id = traffic::ID("e1");
  s.sequence = 7;
  s.origin = traffic::kOriginProxy;
  s.scheme = traffic::kSchemeHTTPS;
  s.state = traffic::kStateCompleted;
  s.client_address = "127.0.0.1:50000";
  s.client_process = "curl";
  s.server_address = "10.0.0.1:443";
  s.method = "GET";
  s.host = "api.example.test";
  s.path = "/users/42?x=1";
  s.status_code = 200;
  s.status_class = traffic::kStatusSuccess;
  s.response_size = 12;
  s.response_kind = traffic::kKindJSON;
  s.started_at = TimeOf("2026-01-02T03:04:05.500Z");
  s.total_ms = 12.5;
  s.mock = {"m1", "Users", "s1", "Main"};
  // Filled by position, as are the mock, chain and drift values below. Reordering members of the
  // same type would still compile but move the numbers to other fields.
  s.stream = traffic::Stream{1, 2, 3, 4, 5, 1'500'000};
  s.intervention = traffic::kInterventionPaused;
  s.chaos.rule_id = "r1";
  // Only the first effect of each kind counts: the drop hides the cut body after it.
  auto speed = Effect(traffic::kEffectSpeed);
  speed.preset = "3g";
  auto drop = Effect(traffic::kEffectNetwork);
  drop.network = traffic::kNetworkDrop;
  drop.moment = traffic::kMomentBefore;
  auto cut = Effect(traffic::kEffectNetwork);
  cut.network = traffic::kNetworkCutBody;
  cut.bytes = 10;
  cut.total_bytes = 100;
  // The two error effects differ only in their moment, so the moment in the output tells which of
  // them was taken.
  auto error = Effect(traffic::kEffectError);
  error.moment = traffic::kMomentAfter;
  auto late_error = Effect(traffic::kEffectError);
  late_error.moment = traffic::kMomentBefore;
  // The order is part of the test. Drop and cut body are both of the network kind, so with cut
  // placed before drop the summary would report the cut and its 10 of 100 bytes instead.
  s.chaos.effects = {speed, drop, cut, error, late_error};
  s.chain = {"c1", "Login", "run-1", 2, 3};
  s.bookmark = traffic::kBookmarkRed;
  // The entries cover type lists that are both filled, both empty, and filled on one side only,
  // which is where an empty list could be mistaken for a missing one.
  s.drift = {5,
             9,
             {{"$.a", "type", {"string"}, {"number"}},
              {"$.b", "removed", {}, {}},
              {"$.c", "added", {}, {"null"}},
              {"$.d", "type", {}, {}},
              {"$.e", "type", {}, {}}}};
  s.embedded_json = {4, {"$.payload"}};
  return s;
}

TEST(TrafficDTOTest, ListSummary) {
  EXPECT_EQ(JsonOf(ToSummaryDTO(FullSummary())), Fixture("traffic_summary.json"));

  // No response yet: no status text, no stream, no chain, and arrays rather than null.
  traffic::Summary bare;
  bare.id = traffic::ID("e0");
  bare.sequence = 1;
  bare.scheme = traffic::kSchemeHTTP;
  bare.state = traffic::kStatePending;
  bare.status_class = traffic::kStatusPending;
  bare.method = "GET";
  bare.host = "h.test";
  bare.path = "/";
  bare.started_at = TimeOf("2026-01-02T03:04:05Z");
  auto list = ToSummaryDTOs({bare});
  // An ASSERT rather than an EXPECT, because list[0] on the next line would be out of range for an
  // empty result.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(JsonOf(list[0]), Fixture("traffic_summary_bare.json"));
  // An empty input has to give an empty array; a client that iterates over the result could not do
  // so with null.
  EXPECT_EQ(JsonOf(ToSummaryDTOs({})), "[]");
}

// Runs the same two network effects through the conversion in both orders. Whichever comes first
// supplies the name and its own numbers, and nothing from the second is mixed in.
TEST(TrafficDTOTest, ChaosFieldsFollowTheFirstNetworkEffect) {
  auto hang = Effect(traffic::kEffectNetwork);
  hang.network = traffic::kNetworkHang;
  hang.limit_ms = 30000;
  hang.bytes = 7;  // not a cut body: not shown
  auto cut = Effect(traffic::kEffectNetwork);
  cut.network = traffic::kNetworkCutBody;
  cut.bytes = 10;
  cut.total_bytes = 100;

  traffic::Summary s;
  s.chaos.effects = {hang, cut};  // no rule: "chaos" stays false though effects exist
  auto dto = ToSummaryDTO(s);
  EXPECT_FALSE(dto.chaos);
  EXPECT_EQ(dto.chaos_network, "hang");
  EXPECT_EQ(dto.chaos_limit_ms, 30000);
  EXPECT_EQ(dto.chaos_bytes, 0);

  // With the cut first, its 10 and 100 bytes appear and the 30000 ms limit of the hang drops to 0,
  // although the hang is still in the list.
  s.chaos.effects = {cut, hang};
  dto = ToSummaryDTO(s);
  EXPECT_EQ(dto.chaos_network, "cut-body");
  EXPECT_EQ(dto.chaos_bytes, 10);
  EXPECT_EQ(dto.chaos_total_bytes, 100);
  EXPECT_EQ(dto.chaos_limit_ms, 0);
}

// An exchange where the upstream answered with 201 but the client's side failed, because the chaos
// effect cut the body after the answer. That combination gives the detail both a failure and an
// upstream response to show. The result is paired with traffic_detail.json.
traffic::Detail FailedDetail() {
  traffic::Detail d;
  d.id = traffic::ID("e2");
  d.sequence = 8;
  d.origin = traffic::kOriginProxy;
  d.scheme = traffic::kSchemeHTTP;
  d.state = traffic::kStateFailed;
  d.client_address = "127.0.0.1:50001";
  d.server_address = "10.0.0.2:80";
  d.method = "POST";
  d.host = "h.test";
  d.path = "/orders/7";
  d.status_class = traffic::kStatusFailed;
  d.request_proto = "HTTP/1.1";
  // The names differ in case and are not in alphabetical order, and one name has several unsorted
  // values, so the fixture shows how both names and values are ordered.
  d.request_headers = {{"Set-Cookie", {"c=3", "a=1", "b=2"}},
                       {"Content-Type", {"application/json"}},
                       {"accept", {"*/*"}}};
  d.request_body = R"({"a":1})";
  // Matches the inline body, which is 7 bytes long, so the body counts as whole until a test sets
  // the truncated flag or a body reference.
  d.request_size = 7;
  d.request_media_type = "application/json";
  d.request_kind = traffic::kKindJSON;
  d.upstream = traffic::ResponseDetail{.status_code = 201,
                                       .proto = "HTTP/1.1",
                                       .headers = {{"Content-Type", {"text/plain"}}},
                                       .trailers = {},
                                       .body = "hi",
                                       .size = 2,
                                       .media_type = "text/plain",
                                       .kind = traffic::kKindText,
                                       .truncated = false,
                                       .body_ref = {}};
  d.failure_stage = "chaos";
  d.failure_message = l10n::Phrase::Literal("connection cut");
  // A fraction of a single nanosecond, which would be lost if the time were rounded to milli- or
  // microseconds on the way.
  d.started_at = TimeOf("2026-01-02T03:04:05.000000001Z");
  d.time_to_first_byte_ms = 3.25;
  d.total_ms = 40;
  d.phases = {1, 2, 0};
  d.chaos.profile_id = "p1";
  d.chaos.profile_name = "Flaky";
  d.chaos.rule_id = "r1";
  d.chaos.rule_label = "cut";
  d.chaos.seed = "s-1";
  d.chaos.sequence = 4;
  auto cut = Effect(traffic::kEffectNetwork);
  cut.network = traffic::kNetworkCutBody;
  // The moment matters: an effect after the answer is what makes the upstream response worth
  // showing separately from what the client got.
  cut.moment = traffic::kMomentAfter;
  cut.bytes = 5;
  cut.total_bytes = 50;
  d.chaos.effects = {cut};
  return d;
}

TEST(TrafficDTOTest, DetailWithoutASession) {
  // The summary of a detail has no template and null drift paths; the failure is its text.
  EXPECT_EQ(JsonOf(ToDetailDTOWithBodies({}, nullptr, FailedDetail())),
            Fixture("traffic_detail.json"));

  // Without chaos after the answer, the upstream response stays null; no rule gives no chaos.
  auto plain = FailedDetail();
  // Clears the profile and rule as well as the effects, while d.upstream stays set. The missing
  // upstream in the result therefore comes from the missing chaos and not from missing data.
  plain.chaos = {};
  auto dto = ToDetailDTOWithBodies({}, nullptr, plain);
  EXPECT_FALSE(dto.chaos.has_value());
  EXPECT_FALSE(dto.upstream.has_value());
  // Searches the raw text, so it also fixes that absent parts are written as null instead of being
  // left out, and that the two keys stand next to each other in this order.
  EXPECT_NE(JsonOf(dto).find(R"("chaos":null,"upstream":null)"), std::string::npos);
}

// With no session there is nowhere to read a stored body from, so only the inline bytes can be
// returned. They count as complete when the body is neither truncated nor kept under a reference.
TEST(TrafficDTOTest, PreviewWithoutSessionIsCompleteOnlyForWholeInlineBodies) {
  auto d = FailedDetail();
  EXPECT_TRUE(LoadPreview(nullptr, "request", d.request_kind, d).complete);
  d.request_truncated = true;
  EXPECT_FALSE(LoadPreview(nullptr, "request", d.request_kind, d).complete);
  // Reset before the reference is set, so that the next incomplete result has only one possible
  // cause.
  d.request_truncated = false;
  d.request_body_ref = "b1.request";
  // The inline bytes are still returned when a reference exists; they are just not reported as the
  // whole body.
  auto in_file = LoadPreview(nullptr, "request", d.request_kind, d);
  EXPECT_EQ(in_file.bytes, R"({"a":1})");
  EXPECT_FALSE(in_file.complete);
  // A side name that is not recognized gives an empty, incomplete preview rather than falling back
  // to the request body.
  auto unknown = LoadPreview(nullptr, "trailer", d.request_kind, d);
  EXPECT_TRUE(unknown.bytes.empty());
  EXPECT_FALSE(unknown.complete);
}

TEST(TrafficDTOTest, BodyRecords) {
  // Both strings are longer than the 524,288-byte limit. In the second, 524,287 letters are
  // followed by the two bytes of "é", so the cut keeps \xC3 and loses \xA9. What remains is not
  // valid UTF-8.
  const std::string big_json(600'000, 'x');
  // "é" straddles the 524,288-byte cut.
  const std::string straddling = std::string(524'287, 'a') + "\xC3\xA9" + "tail";
  struct Case {
    const char* name;
    Preview preview;
    std::int64_t size;
    traffic::Kind kind;
    std::string want_text;  // with "base64" and "preview" below
    bool want_base64;
    bool want_preview;
  };
  // The rows separate three decisions: whether bytes are cut, whether they go out as text or
  // base64, and whether the result is marked as a preview. The image has the same 600,000 bytes as
  // the JSON but is not cut. Kind binary forces base64 even for readable bytes, while kind text
  // falls back to base64 only when the bytes are not valid UTF-8.
  const Case cases[] = {
      {"long json is cut",
       {big_json, true},
       600'000,
       traffic::kKindJSON,
       big_json.substr(0, 524'288),
       false,
       true},
      {"whole image", {big_json, true}, 600'000, traffic::kKindImage, "", true, false},
      {"cut inside a character", {straddling, true}, 600'000, traffic::kKindText, "", true, true},
      {"binary that is valid UTF-8", {"plain", true}, 5, traffic::kKindBinary, "", true, false},
      {"invalid UTF-8 text", {"\xff\xfe", true}, 2, traffic::kKindText, "", true, false},
      {"incomplete text", {"abc", false}, 10, traffic::kKindText, "abc", false, true},
  };
  for (const auto& c : cases) {
    // Adds the case name to any failure inside the loop, since the line number alone would not
    // tell the rows apart.
    SCOPED_TRACE(c.name);
    auto dto = ToBodyDTO(c.preview, c.size, "m/t", c.kind, false);
    EXPECT_EQ(dto.text, c.want_text);
    // Only tells whether base64 is present; its exact content is checked after the loop.
    EXPECT_EQ(!dto.base64.empty(), c.want_base64);
    EXPECT_EQ(dto.preview, c.want_preview);
    // The size is the one passed in, not the length of the preview: "incomplete text" carries 3
    // bytes and reports 10.
    EXPECT_EQ(dto.size, c.size);
  }
  // The size given is 1, yet the body is still cut, so the limit applies to the bytes at hand. The
  // expected base64 includes the half character, which means the cut does not move back to a
  // character boundary.
  EXPECT_EQ(ToBodyDTO({straddling, true}, 1, "", traffic::kKindText, false).base64,
            Base64(straddling.substr(0, 524'288)));

  // Exact records: an incomplete image sends nothing, an empty body without a kind is "empty",
  // one of kind json keeps it.
  EXPECT_EQ(
      JsonOf(ToBodyDTO({"\x89PNG", false}, 20'000'000, "image/png", traffic::kKindImage, true)),
      Canonical(R"({"kind":"image","mediaType":"image/png","size":20000000,"truncated":true,)"
                R"("preview":true})"));
  EXPECT_EQ(
      JsonOf(ToBodyDTO({"", true}, 0, "", traffic::Kind(), false)),
      Canonical(R"({"kind":"empty","mediaType":"","size":0,"truncated":false,"preview":false})"));
  EXPECT_EQ(JsonOf(ToBodyDTO({"", true}, 0, "application/json", traffic::kKindJSON, false)),
            Canonical(R"({"kind":"json","mediaType":"application/json","size":0,"truncated":false,)"
                      R"("preview":false})"));
  EXPECT_EQ(
      JsonOf(ToBodyDTO({"\x01\x02\x03\x04", true}, 4, "", traffic::kKindBinary, false)),
      Canonical(R"({"kind":"binary","mediaType":"","size":4,"base64":"AQIDBA==","truncated":false,)"
                R"("preview":false})"));
}

// The inputs cover each remainder of the length divided by three: one byte left over gives two
// padding signs, two give one, none gives none. The last input also yields "/", which tells the
// standard alphabet from the URL variant.
TEST(TrafficDTOTest, Base64) {
  for (auto [in, out] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"", ""},
           {"f", "Zg=="},
           {"fo", "Zm8="},
           {"foo", "Zm9v"},
           {"\xff\xfe\xfd\xfc", "//79/A=="}}) {
    EXPECT_EQ(Base64(in), out) << in;
  }
}

TEST(TrafficDTOTest, MessagesAndEndpoints) {
  // The raw offsets are nanoseconds and the output is in milliseconds, so 2,500,000 becomes 2.5
  // and 3,000,000 becomes 3. Text bodies go out as they are, binary ones as base64: the bytes 1
  // and 2 become "AQI=". The second message reports size 10 with only two bytes kept, hence its
  // truncated flag.
  std::vector<traffic::Message> messages = {
      {traffic::ID("e"), 1, traffic::kDirectionOut, traffic::kMessageText, 5, 2'500'000, "hello",
       false},
      {traffic::ID("e"), 2, traffic::kDirectionIn, traffic::kMessageBinary, 10, 3'000'000,
       "\x01\x02", true},
  };
  EXPECT_EQ(JsonOf(ToMessageDTOs(messages)),
            Canonical(R"([{"sequence":1,"direction":"out","kind":"text","size":5,"offsetMs":2.5,)"
                      R"("body":"hello","truncated":false},)"
                      R"({"sequence":2,"direction":"in","kind":"binary","size":10,"offsetMs":3,)"
                      R"("body":"AQI=","truncated":true}])"));

  // Changes, host differences and the monitor are not set, so the expected record shows their
  // empty forms: 0, an empty array and null. The status class is set but has no key in the output.
  traffic::Endpoint endpoint{.host = "h.test",
                             .path = "/users/1",
                             .endpoint_template = "/users/{id}",
                             .method = "GET",
                             .count = 3,
                             .failures = 1,
                             .status_class = traffic::kStatusSuccess,
                             .last_at = TimeOf("2026-01-02T03:04:05.25Z")};
  EXPECT_EQ(
      JsonOf(ToEndpointDTOs({endpoint})),
      Canonical(R"([{"host":"h.test","path":"/users/1","template":"/users/{id}","method":"GET",)"
                R"("count":3,"failures":1,"changes":0,"hostDiffs":[],)"
                R"("lastAt":"2026-01-02T03:04:05.25Z","monitor":null}])"));
}

TEST(TrafficDTOTest, Comparison) {
  // Builds one side of the comparison. Only the id, sequence and status vary, so the two sides are
  // otherwise equal.
  auto side = [](const char* id, std::int64_t sequence, int status, const char* status_class) {
    traffic::Detail d;
    d.id = traffic::ID(id);
    d.sequence = sequence;
    d.scheme = traffic::kSchemeHTTP;
    d.state = traffic::kStateCompleted;
    d.method = "GET";
    d.host = "h.test";
    d.path = "/x";
    d.status_code = status;
    d.status_class = traffic::StatusClass(status_class);
    d.started_at = TimeOf("2026-01-02T03:04:05Z");
    return d;
  };
  diff::Result result{.same = false, .partial = true, .text = {}, .headers = {}};
  result.text.mode = diff::Mode::kText;
  result.headers.status_a = 200;
  // A code without a standard reason phrase, which gives an empty status text for B next to "OK"
  // for A.
  result.headers.status_b = 299;
  result.headers.changes = 1;
  app::ExchangeComparison text{.a = side("a", 1, 200, "success"),
                               .b = side("b", 2, 299, "success"),
                               .result = result,
                               .structure = std::nullopt};
  EXPECT_EQ(JsonOf(ToCompareDTO(text)), Fixture("traffic_compare.json"));

  // Two JSON bodies: rows with their cells and shape links, headers by name, and the structure's
  // changes with "missing" written as "removed" and type sets as their names.
  auto json = text;
  // A reference into the copy, so the edits below change json and leave text as it was. They have
  // to be finished before json is converted.
  diff::Text& body = json.result.text;
  body.mode = diff::Mode::kJson;
  body.changes = 1;
  body.lines_a = 3;
  body.lines_b = 3;
  body.shape_changes = 1;
  // One changed row with both cells and one removed row with only the A cell, whose B cell must
  // come out as null. The path and value kind of a cell are set but not sent. A shape with change
  // 0 is written as the plain number 0, and must not be confused with the null of a row that has
  // no shape.
  body.hunks = {{.skipped = 2,
                 .rows = {{.kind = diff::RowKind::kChanged,
                           .a = diff::Cell{.line = 2,
                                           .parts = {{"  \"id\": ", false}, {"7", true}},
                                           .cut = false,
                                           .path = "id",
                                           .value = diff::ValueKind::kNumber,
                                           .root = ""},
                           .b = diff::Cell{.line = 2,
                                           .parts = {{"  \"id\": ", false}, {"\"7\"", true}},
                                           .cut = true,
                                           .path = "id",
                                           .value = diff::ValueKind::kString,
                                           .root = "p~"},
                           .shape = diff::Shape{.change = 0}},
                          {.kind = diff::RowKind::kRemoved,
                           .a = diff::Cell{.line = 3, .parts = {{"}", true}}},
                           .b = std::nullopt,
                           .shape = std::nullopt}}}};
  body.trailing = 4;
  json.result.headers.rows = {{.name = "Date",
                               .a = {"Mon"},
                               .b = {"Tue"},
                               .kind = diff::HeaderKind::kChanged,
                               .is_volatile = true}};
  // The types are sets of flags: string and null combined give ["string","null"], and an empty set
  // gives an empty array. The example values are passed on as text, so the string 7 keeps its own
  // quotes and differs from the number 7.
  json.structure =
      contract::ResponseDiff{.changes = {{.path = "id",
                                          .kind = std::string(contract::kChangeType),
                                          .was = contract::kNumber,
                                          .now = contract::kString | contract::kNull,
                                          .was_example = "7",
                                          .now_example = "\"7\""},
                                         {.path = "gone",
                                          .kind = std::string(contract::kChangeMissing),
                                          .was = contract::kBoolean,
                                          .now = {},
                                          .was_example = "true",
                                          .now_example = ""}},
                             .same = 4,
                             .partial = true};
  // Converted once and then compared in three parts, so that a failure points to the structure,
  // the text or the headers.
  const auto dto = ToCompareDTO(json);
  EXPECT_EQ(JsonOf(dto.structure),
            Canonical(R"({"available":true,"partial":true,"changes":[)"
                      R"({"path":"id","kind":"type","was":["number"],"now":["string","null"],)"
                      R"("a":"7","b":"\"7\""},)"
                      R"({"path":"gone","kind":"removed","was":["boolean"],"now":[],"a":"true",)"
                      R"("b":""}],"same":4})"));
  EXPECT_EQ(
      JsonOf(dto.text),
      Canonical(R"({"mode":"json","same":false,"changes":1,"linesA":3,"linesB":3,"hunks":[)"
                R"({"skipped":2,"rows":[{"kind":"changed",)"
                R"("a":{"line":2,"parts":[{"text":"  \"id\": ","changed":false},)"
                R"({"text":"7","changed":true}],"cut":false,"root":""},)"
                R"("b":{"line":2,"parts":[{"text":"  \"id\": ","changed":false},)"
                R"({"text":"\"7\"","changed":true}],"cut":true,"root":"p~"},"shape":0},)"
                R"({"kind":"removed","a":{"line":3,"parts":[{"text":"}","changed":true}],)"
                R"("cut":false,"root":""},"b":null,"shape":null}]}],"trailing":4,)"
                R"("complete":false,"truncated":false,"approximate":false,"shapeChanges":1})"));
  EXPECT_EQ(JsonOf(dto.headers),
            Canonical(R"({"statusA":200,"statusB":299,"statusTextA":"OK","statusTextB":"",)"
                      R"("statusSame":false,"rows":[{"name":"Date","a":["Mon"],"b":["Tue"],)"
                      R"("kind":"changed","volatile":true}],"changes":1})"));
}

TEST(TrafficDTOTest, HeaderEntriesAndStatusTexts) {
  // A plain byte comparison would put "x-A" last, since capital letters sort before small ones.
  // Ignoring case moves it ahead of "X-b", and each name keeps its own spelling in the output.
  traffic::Header header = {{"X-b", {"2"}}, {"x-A", {"1"}}, {"X-a", {"3"}}};
  // Case does not decide the order; equal names keep theirs.
  EXPECT_EQ(JsonOf(ToHeaderEntries(header)),
            Canonical(R"([{"name":"X-a","value":"3"},{"name":"x-A","value":"1"},)"
                      R"({"name":"X-b","value":"2"}])"));
  EXPECT_EQ(JsonOf(ToHeaderEntries({})), "[]");
  EXPECT_EQ(StatusText(404), "Not Found");
  // Zero is the code of an exchange without an answer, and like an unknown code such as 799 it
  // gives an empty text instead of a failure.
  EXPECT_EQ(StatusText(0), "");
  EXPECT_EQ(StatusText(799), "");
}

}  // namespace
}  // namespace dravo::api
