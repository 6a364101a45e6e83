#include "domain/chain/override.h"

#include <gtest/gtest.h>

#include "domain/chain/body_tree.h"
#include "l10n/lang.h"

namespace dravo::chain {
namespace {

using apiclient::KeyValue;
using apiclient::Request;

class OverrideTest : public ::testing::Test {
 protected:
  void SetUp() override { l10n::Set("en"); }
};

Request WithURL(std::string url, std::vector<KeyValue> query = {}) {
  Request request = apiclient::NewRequest(apiclient::RequestID("r"), "r");
  request.url = std::move(url);
  request.query = std::move(query);
  return request;
}

Request WithBody(std::string text, std::string mode = "json") {
  Request request = apiclient::NewRequest(apiclient::RequestID("r"), "r");
  request.body.mode = std::move(mode);
  request.body.text = std::move(text);
  return request;
}

Request Applied(const Override& o, const Request& request) {
  auto out = Apply(NormalizeOverride(o), request);
  if (!out) {
    ADD_FAILURE() << out.error().Message();
    return request;
  }
  return *out;
}

std::string Body(std::vector<BodyOverride> rows, std::string text) {
  return Applied(Override{{}, {}, std::move(rows)}, WithBody(std::move(text))).body.text;
}

TEST_F(OverrideTest, NormalizeFillsDefaultsAndDropsOverridesWithoutRows) {
  EXPECT_FALSE(NormalizeOverride(Override{}).has_value());
  EXPECT_FALSE(NormalizeOverride(std::nullopt).has_value());
  auto o = NormalizeOverride(Override{{{" a ", "", " v "}, {"b", "remove", "x"}},
                                      {{"H", "odd", "v"}},
                                      {{" p ", "", " 1 ", ""},
                                       {"q", "remove", "v", "number"},
                                       {"n", "set", "v", "null"},
                                       {"", "set", "v", "number"}}});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->query, (std::vector<ParamOverride>{{"a", "set", " v "}, {"b", "remove", ""}}));
  EXPECT_EQ(o->headers, (std::vector<ParamOverride>{{"H", "odd", "v"}}));
  EXPECT_EQ(o->body, (std::vector<BodyOverride>{{"p", "set", " 1 ", "string"},
                                                {"q", "remove", "", ""},
                                                {"n", "set", "", "null"},
                                                {"", "set", "v", "number"}}));
  EXPECT_EQ(Count(o), 7u);
  EXPECT_EQ(Count(std::nullopt), 0u);
}

TEST_F(OverrideTest, QueryRowsEditTheAddressOrTheParameterList) {
  KeyValue a{"a", "list", true, "doc"};
  KeyValue c{"c", "1", true, ""};
  KeyValue off{"c", "off", false, ""};
  struct Case {
    std::string url;
    std::vector<KeyValue> list;
    ParamOverride row;
    std::string want_url;
    std::vector<KeyValue> want_list;
  } cases[] = {
      {"/p?a=1&b=2#top", {a, c}, {"a", "set", "5"}, "/p?a=5&b=2#top", {c}},
      {"/p?a=1", {}, {"a", "remove", ""}, "/p", {}},
      {"/p?a=1", {off, c, c}, {"c", "remove", ""}, "/p?a=1", {off}},
      {"/p", {}, {"c", "set", "3"}, "/p", {{"c", "3", true, ""}}},
      {"/p",
       {off, c, {" c ", "2", true, ""}},
       {"c", "set", "3"},
       "/p",
       {off, {"c", "3", true, ""}}},
      {"/p?a+b=1&x=2", {}, {"a b", "set", "{{v}} & w"}, "/p?a+b={{%v}}%20%26%20w&x=2", {}},
      {"/p?a%3D=1", {}, {"a=", "remove", ""}, "/p", {}},
      {"/p?a=1&&a=2&b", {}, {"a", "set", "x"}, "/p?a=x&&b", {}},
      {"/p?&a=1&", {}, {"a", "remove", ""}, "/p", {}},
      {"/p?%zz=1", {}, {"%zz", "set", "2"}, "/p?%zz=2", {}},
      {"/p?a", {}, {"a", "set", "1"}, "/p?a=1", {}},
  };
  for (const Case& t : cases) {
    Request out = Applied(Override{{t.row}, {}, {}}, WithURL(t.url, t.list));
    EXPECT_EQ(out.url, t.want_url) << t.url;
    EXPECT_EQ(out.query, t.want_list) << t.url;
  }
}

TEST_F(OverrideTest, HeaderRowsMatchWithoutRegardToCaseAndSkipDisabledEntries) {
  Request request = WithURL("/p");
  request.headers = {{"x-token", "old", true, "note"},
                     {"X-TOKEN", "other", false, ""},
                     {"Accept", "a", true, ""},
                     {"X-Token", "again", true, ""}};
  Request out =
      Applied(Override{{}, {{"X-Token", "set", "new"}, {"accept", "remove", ""}}, {}}, request);
  EXPECT_EQ(out.headers, (std::vector<KeyValue>{{"x-token", "new", true, "note"},
                                                {"X-TOKEN", "other", false, ""}}));
  out = Applied(Override{{}, {{"X-New", "set", "1"}}, {}}, request);
  EXPECT_EQ(out.headers.back(), (KeyValue{"X-New", "1", true, ""}));
}

TEST_F(OverrideTest, BodyRowsEditTheTreeAndKeepTheRest) {
  struct Case {
    std::string name;
    std::string body;
    std::vector<BodyOverride> rows;
    std::string want;
  } cases[] = {
      {"nested number",
       R"({"a":1,"b":{"c":2,"d":"x"}})",
       {{"b.c", "set", "3", "number"}},
       R"({"a":1,"b":{"c":3,"d":"x"}})"},
      {"missing parents",
       R"({"a":1})",
       {{"x.y", "set", "z", "string"}},
       R"({"a":1,"x":{"y":"z"}})"},
      {"missing member removed",
       R"({"a":1})",
       {{"x.y", "remove", "", ""}, {"b", "remove", "", ""}},
       R"({"a":1})"},
      {"placeholders bare and quoted",
       R"({"id":{{userId}},"name":"{{name}}"})",
       {{"extra", "set", "true", "boolean"}},
       R"({"id":{{userId}},"name":"{{name}}","extra":true})"},
      {"number placeholder",
       R"({})",
       {{"count", "set", " {{count}} ", "number"}},
       R"({"count":{{count}}})"},
      {"string keeps placeholder text",
       R"({})",
       {{"s", "set", "{{x}}", "string"}},
       R"({"s":"{{x}}"})"},
      {"blank body", "  \n", {{"a", "set", "1", "number"}}, R"({"a":1})"},
      {"literals as written",
       R"({"n":1.50,"e":1E+2,"big":123456789012345678901234567890})",
       {{"x", "set", "-0.0", "number"}},
       R"({"n":1.50,"e":1E+2,"big":123456789012345678901234567890,"x":-0.0})"},
      {"set on a repeated key",
       R"({"k":1,"k":2,"k":3})",
       {{"k", "set", "9", "number"}},
       R"({"k":9,"k":2,"k":3})"},
      {"remove on a repeated key",
       R"({"k":1,"k":2,"k":3})",
       {{"k", "remove", "", ""}, {"k", "set", "8", "number"}},
       R"({"k":8,"k":3})"},
      {"array element",
       R"({"items":[1,2,3]})",
       {{"items[1]", "remove", "", ""}, {"items[1]", "set", "{\"n\": {{v}}}", "json"}},
       R"({"items":[1,{"n":{{v}}}]})"},
      {"null and html",
       R"({"a":"<b>&"})",
       {{"a", "set", "ignored", "null"}, {"t", "set", "<i>\u2028\"\n", "string"}},
       R"({"a":null,"t":"<i>\u2028\"\n"})"},
      {"escaped member name", R"({"a.b":1})", {{"a\\.b", "set", "2", "number"}}, R"({"a.b":2})"},
      {"placeholder as key",
       R"({ {{k}}: 1, "x": "a\"{{b}}" })",
       {{"x", "remove", "", ""}},
       R"({{{k}}:1})"},
      {"everything removed",
       R"({"a":[1],"b":2})",
       {{"a[0]", "remove", "", ""}, {"b", "remove", "", ""}},
       R"({"a":[]})"},
      {"every member removed", "{\n  \"a\": 1\n}", {{"a", "remove", "", ""}}, "{}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Body(c.rows, c.body), c.want) << c.name;
  }
}

TEST_F(OverrideTest, RenderingKeepsTheTemplatesLayout) {
  std::string indented = "{\n  \"a\": 1,\n  \"b\": {\"c\": [1, 2], \"e\": {}, \"f\": []}\n}\n";
  EXPECT_EQ(Body({{"b.d", "set", "x", "string"}}, indented),
            "{\n  \"a\": 1,\n  \"b\": {\n    \"c\": [\n      1,\n      2\n    ],\n    \"e\": {},\n"
            "    \"f\": [],\n    \"d\": \"x\"\n  }\n}\n");
  EXPECT_EQ(Body({{"a", "set", "2", "number"}}, "{\n\t\"a\": 1}"), "{\n\t\"a\": 2\n}");
  EXPECT_EQ(Body({{"a", "set", "2", "number"}}, "{\"a\": 1}\n\n"), "{\"a\":2}\n");
  EXPECT_EQ(Body({{"a", "set", "2", "number"}}, "{\"a\": 1,\n\"b\": 2}"), "{\"a\":2,\"b\":2}");
}

TEST_F(OverrideTest, BodyFailuresNameTheRowAndLeaveTheRequestUnchanged) {
  struct Case {
    std::string name;
    Request request;
    std::vector<BodyOverride> rows;
    int row;
    std::string text;
  } cases[] = {
      {"not json mode",
       WithBody("{}", "text"),
       {{"a", "set", "1", "number"}},
       -1,
       "The request body isn’t JSON, so its fields can’t be changed"},
      {"unreadable template",
       WithBody("{\"a\": }"),
       {{"a", "set", "1", "number"}},
       -1,
       "The request body isn’t JSON, so its fields can’t be changed"},
      {"trailing text",
       WithBody("{} x"),
       {{"a", "set", "1", "number"}},
       -1,
       "The request body isn’t JSON, so its fields can’t be changed"},
      {"index into a missing member",
       WithBody("{}"),
       {{"a", "set", "1", "number"}, {"x[0]", "set", "1", "number"}},
       1,
       "The body has no path x[0]"},
      {"index past the end",
       WithBody(R"({"items":[1,2,3]})"),
       {{"items[5]", "remove", "", ""}},
       0,
       "The body has no path items[5]"},
      {"member of an array",
       WithBody(R"({"items":[{"a":1}]})"),
       {{"items.a.b", "set", "1", "number"}},
       0,
       "The body has no path items.a"},
      {"inside a leaf",
       WithBody(R"({"a":1})"),
       {{"a.b.c", "set", "1", "number"}},
       0,
       "The body has no path a.b"},
      {"unparsable path",
       WithBody("{}"),
       {{"a[", "set", "1", "number"}},
       0,
       "The body has no path a["},
      {"embedded",
       WithBody("{}"),
       {{"a~b", "set", "1", "number"}},
       0,
       "Changes inside JSON in a string aren’t supported"},
      {"bad json value",
       WithBody("{}"),
       {{"a", "set", "[1,", "json"}},
       0,
       "The value of a isn’t valid for its type"},
  };
  for (const Case& c : cases) {
    auto out = Apply(NormalizeOverride(Override{{{"q", "set", "1"}}, {}, c.rows}), c.request);
    ASSERT_FALSE(out) << c.name;
    const OverrideFailure* failure = out.error().Find<OverrideFailure>();
    ASSERT_NE(failure, nullptr) << c.name;
    EXPECT_EQ(failure->part, "body");
    EXPECT_EQ(failure->row, c.row) << c.name;
    EXPECT_EQ(out.error().Message(), c.text) << c.name;
    EXPECT_EQ(failure->err.Message(), c.text);
  }
  auto out = Apply(Override{{}, {}, {{"a", "set", "1", "number"}}}, WithBody("[", "json"));
  EXPECT_TRUE(out.error().Is(kOverrideBody));
}

TEST_F(OverrideTest, ShapesFromSharedFilesAreBounded) {
  std::string deep = std::string(512, '[') + std::string(512, ']');
  EXPECT_TRUE(IsBodyTemplate(deep));
  EXPECT_FALSE(IsBodyTemplate("[" + deep + "]"));
  std::string big = "\"" + std::string(body::kMaxText - 2, 'a') + "\"";
  EXPECT_TRUE(IsBodyTemplate(big));
  EXPECT_FALSE(IsBodyTemplate(big + " "));

  // A value may not push the tree past the nesting limit, nor may a long path.
  std::string path = "a";
  for (int i = 1; i < 512; ++i) path += ".a";
  EXPECT_TRUE(Apply(Override{{}, {}, {{path, "set", "1", "number"}}}, WithBody("{}")));
  auto too_deep = Apply(Override{{}, {}, {{path, "set", "[]", "json"}}}, WithBody("{}"));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().Find<OverrideFailure>()->row, 0);
}

TEST_F(OverrideTest, ValueTests) {
  for (std::string_view yes : {"{{a}}", " {{ a.b }} ", "{{$x}}"}) EXPECT_TRUE(IsPlaceholder(yes));
  for (std::string_view no : {"{{}}", "{{a}}{{b}}", "x{{a}}", "{{a}", ""}) {
    EXPECT_FALSE(IsPlaceholder(no)) << no;
  }
  for (std::string_view yes : {"0", "-1.5e+3", " 12 ", "1E2"}) EXPECT_TRUE(IsNumberLiteral(yes));
  for (std::string_view no : {"01", "1.", ".5", "+1", "1 2", "[1]", "\"1\"", "NaN", ""}) {
    EXPECT_FALSE(IsNumberLiteral(no)) << no;
  }
  EXPECT_TRUE(BodyEditable(WithBody("")));
  EXPECT_TRUE(BodyEditable(WithBody("[{{a}}, \"}}\"]")));
  EXPECT_FALSE(BodyEditable(WithBody("", "text")));
  EXPECT_FALSE(BodyEditable(WithBody("{{a}")));
}

}  // namespace
}  // namespace dravo::chain
