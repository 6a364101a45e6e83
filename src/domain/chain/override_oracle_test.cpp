// Body rows against jq: for each template and its rows, the edited body read as JSON equals what
// jq makes of the same input with the matching setpath and delpaths. Both sides go through
// `jq -S -c` so that key order and number spelling are compared as JSON, not as text.

#include <gtest/gtest.h>

#include "base/json.h"
#include "domain/chain/override.h"
#include "domain/fieldpath/path.h"
#include "testing/command.h"

namespace dravo::chain {
namespace {

// The jq path of a field path: ["items",0,"count"].
std::string JqPath(std::string_view text) {
  auto path = fieldpath::Parse(text);
  EXPECT_TRUE(path) << text;
  base::json::Writer w;
  w.BeginArray();
  for (const fieldpath::Step& step : path ? *path : fieldpath::Path{}) {
    if (step.array) {
      w.Int(step.index);
    } else {
      w.String(step.key);
    }
  }
  w.EndArray();
  return *std::move(w).Finish();
}

// The JSON a set row puts in place.
std::string JqValue(const BodyOverride& row) {
  if (row.type == kTypeNull) return "null";
  if (row.type == kTypeString) return *base::json::Marshal(row.value);
  return row.value;
}

std::string JqProgram(const std::vector<BodyOverride>& rows) {
  std::string program = ".";
  for (const BodyOverride& row : rows) {
    if (row.op == kOpRemove) {
      program += " | delpaths([" + JqPath(row.path) + "])";
    } else {
      program += " | setpath(" + JqPath(row.path) + "; " + JqValue(row) + ")";
    }
  }
  return program;
}

std::string Jq(std::string_view program, std::string_view input) {
  auto ran = testing::Shell("printf %s " + testing::Quoted(input) + " | jq -S -c " +
                            testing::Quoted(program));
  EXPECT_EQ(ran.status, 0) << program << "\n" << input << "\n" << ran.output;
  EXPECT_FALSE(ran.output.empty());
  return ran.output;
}

TEST(OverrideOracleTest, EditedBodiesMatchJq) {
  struct Case {
    std::string body;
    std::vector<BodyOverride> rows;
  } cases[] = {
      {R"({"a":1,"b":{"c":2}})", {{"b.c", "set", "3", "number"}}},
      {R"({"a":1})", {{"x.y.z", "set", "deep", "string"}, {"a", "remove", "", ""}}},
      {R"({"items":[{"n":1},{"n":2},{"n":3}]})",
       {{"items[1]", "remove", "", ""}, {"items[1].n", "set", "30", "number"}}},
      {R"({"items":[1,2,3,4,5]})",
       {{"items[0]", "remove", "", ""},
        {"items[0]", "remove", "", ""},
        {"items[2]", "remove", "", ""}}},
      {"{\n  \"user\": {\"name\": \"ann\", \"tags\": [\"a\"]}\n}\n",
       {{"user.tags[0]", "set", "b", "string"},
        {"user.active", "set", "true", "boolean"},
        {"user.meta", "set", R"({"k": [1, {"z": null}]})", "json"},
        {"user.name", "set", "", "null"}}},
      {R"([{"a":{"b":[0,{"c":1}]}}])", {{"[0].a.b[1].c", "set", "-2.5e3", "number"}}},
      {R"({"s":"<tag> & \"q\" \u00e9 \ud83d\ude00"})",
       {{"s", "set", "line\nbreak\t\u0001 <>&", "string"}, {"t", "set", "é😀", "string"}}},
      {R"({"a.b":{"c d":1},"e":{}})",
       {{"a\\.b.c d", "set", "2", "number"}, {"e.f", "set", "[]", "json"}}},
      {"", {{"a", "set", "1", "number"}, {"b.c", "set", "x", "string"}}},
      {R"({"keep":1,"drop":{"x":1}})", {{"drop.x", "remove", "", ""}, {"drop", "remove", "", ""}}},
      {R"({"n":1.50,"big":12345678901234567890})", {{"m", "set", "1E+2", "number"}}},
  };
  for (const Case& c : cases) {
    apiclient::Request request = apiclient::NewRequest(apiclient::RequestID("r"), "r");
    request.body = {"json", c.body, {}};
    auto edited = Apply(NormalizeOverride(Override{{}, {}, c.rows}), request);
    ASSERT_TRUE(edited) << c.body << ": " << edited.error().Message();
    std::string input = c.body.empty() ? "{}" : c.body;
    EXPECT_EQ(Jq(".", edited->body.text), Jq(JqProgram(c.rows), input)) << c.body;
  }
}

}  // namespace
}  // namespace dravo::chain
