#include "domain/contract/contract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "domain/contract/test_support.h"
#include "domain/traffic/exchange.h"

namespace dravo::contract {
namespace {

using testing::FieldOf;
using testing::ShapeOf;

Response At(std::string_view body, int n, std::string server = "10.0.0.1:443") {
  return Response{"x" + std::to_string(n), base::FromUnixMillis(1000 * n), std::move(server),
                  ShapeOf(body)};
}

// A contract formed by three observations of the body.
Contract FormedOn(std::string_view body) {
  Contract c;
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(c.Observe(At(body, n)).total, 0);
  EXPECT_TRUE(c.Formed());
  return c;
}

std::vector<std::string> Paths(const ExchangeMark& mark) {
  std::vector<std::string> out;
  for (const MarkedPath& p : mark.paths) out.push_back(p.kind + " " + p.path);
  return out;
}

TEST(ContractObserveTest, ThirdResponseFormsTheBaseline) {
  Contract c;
  const std::string body = R"({"id":1,"tags":["a"],"owner":{"name":"x"}})";
  for (int n = 1; n <= 3; ++n) {
    EXPECT_FALSE(c.Formed());
    ExchangeMark mark = c.Observe(At(body, n));
    EXPECT_EQ(mark, (ExchangeMark{"x" + std::to_string(n), 0, 0, {}}));
  }
  EXPECT_EQ(c.responses, 3);
  EXPECT_EQ(c.formed_at, base::FromUnixMillis(3000));
  EXPECT_EQ(c.last_match, (Sighting{"x3", base::FromUnixMillis(3000), "10.0.0.1:443"}));
  ASSERT_EQ(c.fields.size(), 6u);
  for (const BaselineField& f : c.fields) {
    EXPECT_TRUE(f.required) << f.path;
    EXPECT_EQ(f.seen, 3);
    EXPECT_EQ(f.first_exchange, "x1");
    EXPECT_EQ(f.last_exchange, "x3");
  }
  EXPECT_EQ(
      FieldOf(c, "id")->observed,
      (std::vector<TypeSeen>{{kNumber, 3, "x3", "10.0.0.1:443", base::FromUnixMillis(3000), "1"}}));
  EXPECT_TRUE(c.events.empty());
}

TEST(ContractObserveTest, FormingMergesMembersAndPinsTheFirstType) {
  Contract c;
  c.Observe(At(R"({"a":"s","b":1,"c":null})", 1));
  // "b" goes missing while its parent is present: optional, not a drift while forming. "a"
  // turns number: one type drift, and the baseline keeps string. "c" first had only null.
  ExchangeMark mark = c.Observe(At(R"({"a":2,"c":true})", 2));
  EXPECT_EQ(Paths(mark), (std::vector<std::string>{"type a"}));
  EXPECT_FALSE(FieldOf(c, "b")->required);
  EXPECT_EQ(FieldOf(c, "b")->types, kNumber);
  EXPECT_EQ(FieldOf(c, "a")->types, kString);
  EXPECT_EQ(FieldOf(c, "c")->types, kNull | kBoolean);
  ASSERT_EQ(c.events.size(), 1u);
  ASSERT_EQ(c.events[0].drifts.size(), 1u);
  const Drift& d = c.events[0].drifts[0];
  EXPECT_EQ(d.kind, kChangeType);
  EXPECT_EQ(d.was, kString);
  EXPECT_EQ(d.now, kNumber);
  EXPECT_EQ(d.was_example, R"("s")");
  EXPECT_EQ(d.now_example, "2");
  EXPECT_EQ(c.last_match.exchange, "x1");

  // A later null only joins the accepted type.
  EXPECT_EQ(c.Observe(At(R"({"a":null,"c":false})", 3)).total, 0);
  EXPECT_EQ(FieldOf(c, "a")->types, kString | kNull);
  EXPECT_TRUE(c.Formed());
}

TEST(ContractObserveTest, FormedContractsReportDeviationsInKindOrder) {
  Contract c = FormedOn(R"({"n":1,"s":"x","o":{"p":1,"q":2},"list":[],"map":{}})");
  struct Case {
    std::string body;
    std::vector<std::string> marked;
  };
  for (const Case& k : std::vector<Case>{
           {R"({"n":1,"s":null,"o":{"p":1,"q":2},"list":[],"map":{}})", {"null s"}},
           // The parent gone: only the parent is missing. New members of a new object, items of
           // an empty array and keys of an empty map are not added on their own.
           {R"({"z":{"y":1},"s":"x","list":[1],"map":{"1042":{}},"n":"1"})",
            {"missing o", "type n", "added z"}},
           {R"({"n":1,"s":"x","o":{"p":1},"list":[],"map":{}})", {"missing o.q"}},
       }) {
    SCOPED_TRACE(k.body);
    std::vector<std::string> got;
    for (const Change& ch : c.Deviations(ShapeOf(k.body))) got.push_back(ch.kind + " " + ch.path);
    EXPECT_EQ(got, k.marked);
  }

  // A new item path below an array is no change of its own.
  std::vector<Change> changes =
      c.Deviations(ShapeOf(R"({"n":1,"s":[null,2,"y"],"o":{"p":1,"q":2},"list":[],"map":{}})"));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], (Change{"s", "type", kString, kArray, R"("x")", "", false}));
  changes = c.Deviations(ShapeOf(R"({"n":1,"s":"y","o":{"p":1,"q":2},"list":[],"map":{}})"));
  EXPECT_TRUE(changes.empty());
}

TEST(ContractObserveTest, NullAndTypeChangesOfOneField) {
  Contract c = FormedOn(R"([{"v":1},{"v":2}])");
  std::vector<Change> changes = c.Deviations(ShapeOf(R"([{"v":null},{"v":3}])"));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], (Change{"[].v", "null", kNumber, kNumber | kNull, "1", "null", false}));
  changes = c.Deviations(ShapeOf(R"([{"v":null},{"v":"s"},{"v":3}])"));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0],
            (Change{"[].v", "type", kNumber, kNumber | kString | kNull, "1", R"("s")", false}));
}

TEST(ContractObserveTest, OptionalMembersAreNeverMissing) {
  Contract c;
  c.Observe(At(R"({"a":1,"b":2})", 1));
  c.Observe(At(R"({"a":1})", 2));
  c.Observe(At(R"({"a":1,"b":2})", 3));
  EXPECT_TRUE(c.Deviations(ShapeOf(R"({"a":1})")).empty());
  std::vector<Change> changes = c.Deviations(ShapeOf(R"({"b":1})"));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].kind, kChangeMissing);
  EXPECT_EQ(changes[0].path, "a");
}

TEST(ContractObserveTest, EachServerGetsItsOwnEvent) {
  Contract c = FormedOn(R"({"a":1})");
  ExchangeMark m1 = c.Observe(At(R"({"a":"1"})", 4, "A"));
  ExchangeMark m2 = c.Observe(At(R"({"a":1,"b":true})", 5, "B"));
  ExchangeMark m3 = c.Observe(At(R"({"a":"2"})", 6, "A"));
  EXPECT_EQ(Paths(m1), (std::vector<std::string>{"type a"}));
  EXPECT_EQ(Paths(m2), (std::vector<std::string>{"added b"}));
  EXPECT_EQ(m3.total, 1);
  ASSERT_EQ(c.events.size(), 2u);
  const Event& a = c.events[0];
  EXPECT_EQ(a.server, "A");
  EXPECT_EQ(a.responses, 2);
  EXPECT_EQ(a.started_at, base::FromUnixMillis(4000));
  EXPECT_EQ(a.last_seen_at, base::FromUnixMillis(6000));
  EXPECT_EQ(a.first_after_exchange, "x4");
  EXPECT_EQ(a.last_before_exchange, "x3");
  EXPECT_EQ(a.last_before_server, "10.0.0.1:443");
  ASSERT_EQ(a.drifts.size(), 1u);
  EXPECT_EQ(a.drifts[0].seen, 2);
  EXPECT_EQ(a.drifts[0].now_example, R"("1")");
  EXPECT_EQ(a.drifts[0].first_after_exchange, "x4");
  EXPECT_EQ(a.drifts[0].last_before_exchange, "x3");
  EXPECT_EQ(a.marks.size(), 2u);
  EXPECT_EQ(c.events[1].server, "B");
  EXPECT_EQ(c.events[1].drifts[0].kind, kChangeAdded);
  // A path first met after forming is remembered without types.
  EXPECT_EQ(FieldOf(c, "b")->types, Types());
  EXPECT_EQ(FieldOf(c, "b")->first_exchange, "x5");
  // Deviating responses leave the last match where it was; a matching one moves it.
  EXPECT_EQ(c.last_match.exchange, "x3");
  EXPECT_EQ(c.Observe(At(R"({"a":5})", 7, "C")).total, 0);
  EXPECT_EQ(c.last_match, (Sighting{"x7", base::FromUnixMillis(7000), "C"}));
  EXPECT_EQ(c.responses, 7);
}

TEST(ContractObserveTest, DriftsOfOneEventJoin) {
  Contract c = FormedOn(R"({"a":1})");
  c.Observe(At(R"({"a":null})", 4));
  c.Observe(At(R"({"a":"s"})", 5));
  ASSERT_EQ(c.events.size(), 1u);
  const Drift& d = c.events[0].drifts[0];
  // Null first, then a string: the drift turns into a type drift naming both.
  EXPECT_EQ(d.kind, kChangeType);
  EXPECT_EQ(d.now, kString | kNull);
  EXPECT_EQ(d.now_example, "null");
  EXPECT_EQ(d.seen, 2);

  // An accepted drift of a still open event is replaced by a fresh one under its identifier.
  c.events[0].drifts[0].id = 9;
  c.events[0].drifts[0].accepted_at = base::FromUnixMillis(5500);
  c.Observe(At(R"({"a":true})", 6));
  ASSERT_EQ(c.events[0].drifts.size(), 1u);
  const Drift& again = c.events[0].drifts[0];
  EXPECT_EQ(again.id, 9);
  EXPECT_FALSE(again.Accepted());
  EXPECT_EQ(again.seen, 1);
  EXPECT_EQ(again.now, kBoolean);
  EXPECT_EQ(again.first_after_exchange, "x6");

  // An accepted event no longer takes responses: the server opens a new one.
  c.events[0].accepted_at = base::FromUnixMillis(6500);
  c.Observe(At(R"({"a":[]})", 7));
  EXPECT_EQ(c.events.size(), 2u);
}

TEST(ContractObserveTest, PartialShapesReportNoMissingMembers) {
  Contract c = FormedOn(R"([{"id":1,"name":"n"}])");
  // Cut at the read limit before any "name" was read, with a new member and a type change.
  std::string cut = R"([{"id":"1","extra":true})";
  while (cut.size() <= kReadLimit) cut += R"(,{"id":"12345678"})";
  Response r{"x4", base::FromUnixMillis(4000), "A", ShapeOf(cut)};
  ASSERT_TRUE(r.shape.partial.body);
  ExchangeMark mark = c.Observe(r);
  EXPECT_EQ(Paths(mark), (std::vector<std::string>{"type [].id", "added [].extra"}));

  // While forming, a cut body does not make members optional.
  Contract forming;
  forming.Observe(At(R"([{"id":1,"name":"n"}])", 1));
  forming.Observe(r);
  EXPECT_TRUE(FieldOf(forming, "[].name")->required);
  forming.Observe(At(R"([{"id":1,"name":"n"}])", 3));
  EXPECT_TRUE(forming.Deviations(ShapeOf("[{\"id\":1}]")).size() == 1);

  // Too deep and too many paths count the same.
  for (std::string body : {std::string(40, '[') + std::string(40, ']'), [] {
                             std::string b = "[{\"id\":1";
                             for (int i = 0; i < 2100; ++i)
                               b += ",\"k" + std::to_string(i) + "\":0";
                             return b + "}]";
                           }()}) {
    Shape shape = ShapeOf(body);
    ASSERT_TRUE(shape.partial.Any());
    for (const Change& ch : c.Deviations(shape)) EXPECT_NE(ch.kind, kChangeMissing) << ch.path;
  }
}

TEST(ContractObserveTest, AContractStopsGrowingAtFiveThousandFields) {
  std::string wide = "{";
  for (int i = 0; i < 3000; ++i) wide += (i ? ",\"a" : "\"a") + std::to_string(i) + "\":{}";
  wide += "}";
  std::string other = "{";
  for (int i = 0; i < 3000; ++i) other += (i ? ",\"b" : "\"b") + std::to_string(i) + "\":{}";
  other += "}";
  Contract c;
  // Each shape holds 2000 paths; the fields stop at 5000 while forming.
  c.Observe(At(wide, 1));
  c.Observe(At(other, 2));
  std::string third = "{";
  for (int i = 0; i < 3000; ++i) third += (i ? ",\"c" : "\"c") + std::to_string(i) + "\":{}";
  third += "}";
  c.Observe(At(third, 3));
  EXPECT_EQ(c.fields.size(), kMaxFields);
  EXPECT_TRUE(c.Baseline().partial.paths);
  // New paths are neither remembered nor added; existing ones still count.
  ExchangeMark mark = c.Observe(At(R"({"zzz":1,"a0":1})", 4));
  std::vector<std::string> marked = Paths(mark);
  EXPECT_EQ(marked.back(), "type a0");
  EXPECT_EQ(std::count(marked.begin(), marked.end(), "added zzz"), 0);
  EXPECT_EQ(c.fields.size(), kMaxFields);
  EXPECT_EQ(FieldOf(c, "zzz"), nullptr);
}

TEST(ContractTest, BaselineAcceptAndUndo) {
  Contract c = FormedOn(R"({"a":"x","b":null})");
  c.Observe(At(R"({"a":"y","b":null,"c":1})", 4));
  Shape baseline = c.Baseline();
  ASSERT_EQ(baseline.fields.size(), 3u);  // the root, a, b; c has no types yet
  EXPECT_EQ(baseline.fields[1].path, "a");
  EXPECT_EQ(baseline.fields[1].count, 4);
  EXPECT_EQ(baseline.fields[1].examples,
            (std::map<std::string, std::string>{{"string", R"("y")"}}));
  EXPECT_FALSE(baseline.fields[1].optional);
  EXPECT_FALSE(baseline.partial.Any());

  BaselineField f{"p", kString, true, 1, "x1", "x1", "A", {}};
  struct Case {
    std::string kind;
    Types accepted;
    bool accepted_required;
    Types undone;
    bool undone_required;
  };
  for (const Case& k : std::vector<Case>{{"type", kString | kNumber, true, kString, true},
                                         {"null", kString | kNumber, true, kString, true},
                                         {"added", kString | kNumber, false, Types(), false},
                                         {"missing", kString, false, kString, true},
                                         {"value", kString, true, kString, true}}) {
    SCOPED_TRACE(k.kind);
    Drift d;
    d.kind = k.kind;
    d.was = kString;
    d.now = kNumber;
    BaselineField accepted = f;
    accepted.Accept(d);
    EXPECT_EQ(accepted.types, k.accepted);
    EXPECT_EQ(accepted.required, k.accepted_required);
    accepted.Undo(d);
    EXPECT_EQ(accepted.types, k.undone);
    EXPECT_EQ(accepted.required, k.undone_required);
  }
}

TEST(ContractTest, LimitedMarksAndBacklogModes) {
  ExchangeMark mark{"x", 0, 120, std::vector<MarkedPath>(120, MarkedPath{"a", "type", {}, {}})};
  ExchangeMark cut = mark.Limited();
  EXPECT_EQ(cut.paths.size(), kMaxMarkPaths);
  EXPECT_EQ(cut.total, 120);
  ExchangeMark few{"x", 0, 0, std::vector<MarkedPath>(3)};
  EXPECT_EQ(few.Limited().total, 3);

  Backlog b{{}, 40, 4, 10, 30, 36, false};
  EXPECT_EQ(b.Mode(), CheckMode::kReplayAll);
  EXPECT_EQ(b.Work(), 40);
  EXPECT_TRUE(b.Replayable());
  b.responses = 37;
  EXPECT_EQ(b.Mode(), CheckMode::kUncheckedOnly);
  EXPECT_EQ(b.Work(), 4);
  EXPECT_FALSE(b.Replayable());
  b.responses = 36;
  b.accepted = true;
  EXPECT_EQ(b.Mode(), CheckMode::kUncheckedOnly);
  b.accepted = false;
  b.first_unchecked = 31;
  EXPECT_EQ(b.Mode(), CheckMode::kUncheckedOnly);
  b.unchecked = 0;
  EXPECT_EQ(b.Mode(), CheckMode::kNone);
  EXPECT_EQ(b.Work(), 0);
}

TEST(ContractTest, KeysHaveUpperCaseMethodsAndTheStoredHost) {
  traffic::Exchange e;
  e.request.method = "get";
  e.request.url = traffic::URL{};
  e.request.url->host = "api.example.com:8443";
  e.request.url->path = "/v1/users/1042/";
  e.request.url->raw_query = "page=2";
  e.response = traffic::Response{};
  e.response->status_code = 200;
  Key key = KeyOf(e);
  EXPECT_EQ(key, (Key{"api.example.com:8443", "GET", "/v1/users/{id}", 200}));
  EXPECT_EQ(key, Key::Of("api.example.com:8443", "GET", "/v1/users/{id}", 200));
  EXPECT_EQ(key.Endpoint(), (Endpoint{"GET", "/v1/users/{id}", 200}));
  EXPECT_EQ(key.Endpoint().On("other:80").host, "other:80");
}

TEST(ContractTest, JSONForms) {
  Contract c = FormedOn(R"({"a":1})");
  c.key = Key{"h", "GET", "/", 200};
  c.Observe(At(R"({})", 4));
  auto json = base::json::Marshal(c);
  ASSERT_TRUE(json.has_value());
  Contract back;
  ASSERT_TRUE(base::json::Unmarshal(*json, back).has_value());
  EXPECT_EQ(back, c);
  EXPECT_NE(json->find(R"("paths":[{"path":"a","kind":"missing","was":["number"]}])"),
            std::string::npos)
      << *json;
  EXPECT_NE(json->find(R"("key":{"host":"h","method":"GET","template":"/","status":200})"),
            std::string::npos);
  EXPECT_EQ(
      base::json::Marshal(Change{"a", "added", {}, kNumber, "", "1", true}).value(),
      R"({"path":"a","kind":"added","was":[],"now":["number"],"nowExample":"1","optional":true})");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(ContractRealBodyTest, CountryCodesFormAContractAndCatchATypeDrift) {
  const std::string path = "/usr/share/iso-codes/json/iso_3166-1.json";
  std::string body = ReadFile(path);
  ASSERT_FALSE(body.empty()) << path << " is missing: scripts/setup.sh installs iso-codes";
  Contract c;
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(c.Observe(At(body, n)).total, 0);
  ASSERT_TRUE(c.Formed());
  struct Row {
    std::string path;
    Types types;
    bool required;
  };
  std::vector<Row> want = {{"", kObject, true},
                           {"3166-1", kArray, true},
                           {"3166-1[]", kObject, true},
                           {"3166-1[].alpha_2", kString, true},
                           {"3166-1[].alpha_3", kString, true},
                           {"3166-1[].flag", kString, true},
                           {"3166-1[].name", kString, true},
                           {"3166-1[].numeric", kString, true},
                           {"3166-1[].official_name", kString, false},
                           {"3166-1[].common_name", kString, false}};
  ASSERT_EQ(c.fields.size(), want.size());
  for (const Row& row : want) {
    const BaselineField* f = FieldOf(c, row.path);
    ASSERT_NE(f, nullptr) << row.path;
    EXPECT_EQ(f->types, row.types) << row.path;
    EXPECT_EQ(f->required, row.required) << row.path;
  }
  EXPECT_EQ(FieldOf(c, "3166-1[].alpha_2")->observed[0].example, R"("AW")");
  // Flags lie outside the Basic Multilingual Plane and are kept as they are.
  EXPECT_EQ(FieldOf(c, "3166-1[].flag")->observed[0].example, "\"\U0001F1E6\U0001F1FC\"");

  std::string changed = body;
  std::size_t at = changed.find(R"("numeric": "533")");
  ASSERT_NE(at, std::string::npos);
  changed.replace(at, 16, R"("numeric": 533)");
  ExchangeMark mark = c.Observe(At(changed, 4));
  ASSERT_EQ(mark.paths.size(), 1u);
  EXPECT_EQ(mark.paths[0], (MarkedPath{"3166-1[].numeric", "type", kString, kString | kNumber}));
  ASSERT_EQ(c.events.size(), 1u);
  EXPECT_EQ(c.events[0].drifts[0].now_example, "533");
}

}  // namespace
}  // namespace dravo::contract
