#include "domain/apiclient/capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "domain/apiclient/hints.h"
#include "domain/apiclient/run_variables.h"

namespace dravo::apiclient {
namespace {

Capture Rule(std::string source, std::string path, std::string variable) {
  return Capture{true, std::move(source), std::move(path), std::move(variable), false, false};
}

Response JSONResponse(int status, std::string body) {
  Response r;
  r.status = status;
  r.headers = {{"Content-Type", {"application/json"}}};
  r.body = std::move(body);
  return r;
}

TEST(CaptureTest, RulesTable) {
  Response items = JSONResponse(
      200,
      R"({"data":{"items":[{"id":7,"price":1.50,"ok":true,"n":null}]},"big":123456789012345678901234567890,
    "text":"{\"inner\":[1,2]}","obj":{"b":[1,{"c":"d"}],"a":"é"}})");
  Response cookies;
  cookies.status = 201;
  cookies.headers = {{"Set-Cookie", {"sid=first; Path=/", "other=1", "sid=\"second\"; HttpOnly"}},
                     {"content-type", {"text/plain"}},
                     {"X-Empty", {}},
                     {"x-empty", {"later"}}};
  Response not_found = cookies;
  not_found.status = 404;
  Response not_json = JSONResponse(200, "<html>");
  struct Case {
    std::string label;
    Capture rule;
    const Response* response;
    std::string_view status;
    std::string value;
  } cases[] = {
      {"nested body path", Rule("body", "data.items[0].id", "id"), &items, kCaptured, "7"},
      {"dollar prefix", Rule("body", "$.data.items[0].ok", "ok"), &items, kCaptured, "true"},
      {"null", Rule("body", "data.items[0].n", "n"), &items, kCaptured, "null"},
      {"number as written", Rule("body", "data.items[0].price", "p"), &items, kCaptured, "1.50"},
      {"digits past 64 bits", Rule("body", "big", "b"), &items, kCaptured,
       "123456789012345678901234567890"},
      {"object as compact JSON", Rule("body", "obj", "o"), &items, kCaptured,
       R"({"b":[1,{"c":"d"}],"a":"é"})"},
      {"whole document", Rule("body", "$", "all"), &items, kCaptured, ""},
      {"into embedded JSON", Rule("body", "text~inner[1]", "x"), &items, kCaptured, "2"},
      {"absent field", Rule("body", "data.items[1].id", "id"), &items, kCaptureMissing, ""},
      {"body not JSON", Rule("body", "a", "a"), &not_json, kCaptureMissing, ""},
      {"path does not parse, body not JSON", Rule("body", "a[0", "a"), &not_json, kCaptureInvalid,
       ""},
      {"header ignoring case", Rule("header", "Content-Type", "ct"), &cookies, kCaptured,
       "text/plain"},
      {"header without values passed over", Rule("header", "x-empty", "e"), &cookies, kCaptured,
       "later"},
      {"absent header", Rule("header", "Location", "l"), &cookies, kCaptureMissing, ""},
      {"last cookie line wins, quotes removed", Rule("cookie", "sid", "session"), &cookies,
       kCaptured, "second"},
      {"cookie names are exact", Rule("cookie", "SID", "session"), &cookies, kCaptureMissing, ""},
      {"status not 2xx", Rule("cookie", "sid", "session"), &not_found, kCaptureSkipped, ""},
      {"dollar variable", Rule("cookie", "sid", "$sid"), &not_found, kCaptureInvalid, ""},
      {"empty variable", Rule("cookie", "sid", " "), &not_found, kCaptureOff, ""},
      {"empty path", Rule("body", "  ", "v"), &items, kCaptureOff, ""},
      {"unknown source reads the body", Rule("Header", "data.items[0].id", "v"), &items, kCaptured,
       "7"},
  };
  for (const Case& c : cases) {
    std::vector<Captured> got = CaptureAll({c.rule}, *c.response);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, c.status) << c.label;
    if (c.label != "whole document") {
      EXPECT_EQ(got[0].value, c.value) << c.label;
    }
  }
  Capture off = Rule("body", "a", "a");
  off.enabled = false;
  EXPECT_EQ(CaptureAll({off}, items)[0].status, kCaptureOff);
}

TEST(CaptureTest, ResultsKeepRuleOrderAndFlags) {
  Capture secret = Rule("body", " token ", " tok ");
  secret.secret = true;
  secret.environment = true;
  std::vector<Captured> got = CaptureAll({Rule("header", "X-Id", "id"), secret},
                                         JSONResponse(200, R"({"token":"abc"} trailing)"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].index, 0);
  EXPECT_EQ(got[0].status, kCaptureMissing);
  EXPECT_EQ(got[1], (Captured{1, "tok", "abc", true, true, std::string(kCaptured)}));
}

TEST(CaptureTest, FirstJSONValueOnly) {
  EXPECT_FALSE(DecodeJSON(" \n\t"));
  EXPECT_FALSE(DecodeJSON(R"({"a":)"));
  EXPECT_TRUE(DecodeJSON(R"({"a":1}{"b":2})"));
  EXPECT_TRUE(DecodeJSON("[1] not json"));
  EXPECT_FALSE(DecodeJSON("nope"));
}

TEST(CaptureTest, SetCookiePairs) {
  EXPECT_EQ(SetCookiePair(" a = \"\"b\"\" ; Path=/")->value, "b");
  EXPECT_EQ(SetCookiePair(" a = b ")->name, "a");
  EXPECT_FALSE(SetCookiePair("novalue; a=b"));
  EXPECT_FALSE(SetCookiePair("=x"));
  EXPECT_EQ(SetCookiePair("e=")->value, "");
  EXPECT_EQ(SetCookieValue("sid=1", "sid"), "1");
  EXPECT_FALSE(SetCookieValue("sid=1", "Sid"));
}

// The names are shared with the front end's tests, which must read them by the same rule.
struct VariableNames {
  std::vector<std::string> valid, invalid;
  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("valid", &VariableNames::valid),
                      base::json::Member("invalid", &VariableNames::invalid)};
  }
};

TEST(CaptureTest, ValidVariableNames) {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::ifstream file(std::string(root) + "/src/domain/apiclient/testdata/variable_names.json");
  ASSERT_TRUE(file) << "the variable-name fixture";
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  VariableNames names;
  ASSERT_TRUE(base::json::Unmarshal(text, names));
  ASSERT_FALSE(names.valid.empty());
  for (const auto& name : names.valid) EXPECT_TRUE(ValidVariableName(name)) << name;
  for (const auto& name : names.invalid) EXPECT_FALSE(ValidVariableName(name)) << name;
}

TEST(RunVariablesTest, FromMergeUpdateOverlay) {
  Request request = NewRequest(RequestID("r1"), "Login");
  request.captures = {Rule("header", " X-Token ", "token"), Rule("body", "id", "id")};
  std::vector<Captured> results = {{0, "token", "t1", true, false, std::string(kCaptured)},
                                   {1, "id", "", false, true, std::string(kCaptureMissing)}};
  base::Time at = base::FromUnixMillis(1700000000000);
  std::vector<RunVariable> fresh = RunVariablesFrom(results, at, request);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0],
            (RunVariable{"token", "t1", true, RequestID("r1"), "Login", "header", "X-Token", at}));

  std::vector<RunVariable> current = {{"a", "1", false, {}, "", "body", "a", at},
                                      {"token", "old", false, {}, "", "body", "t", at}};
  std::vector<RunVariable> merged = MergeRunVariables(current, fresh);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[1].value, "t1");  // replaced in place
  EXPECT_EQ(current[1].value, "old");
  EXPECT_EQ(MergeRunVariables(current, {{"b", "2", false, {}, "", "body", "b", at}}).back().key,
            "b");

  std::vector<Captured> env_results = {{0, "token", "new", false, true, std::string(kCaptured)},
                                       {1, "fresh", "v", true, true, std::string(kCaptured)},
                                       {2, "skip", "v", true, false, std::string(kCaptured)},
                                       {3, "miss", "", true, true, std::string(kCaptureMissing)}};
  std::vector<Variable> updates = EnvironmentUpdates(env_results);
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[1], (Variable{"fresh", "v", true, true}));

  std::vector<Variable> env = {{"token", "old", false, true}, {"base", "b", true, false}};
  UpdatedVariables updated = UpdateEnvironmentVariables(env, updates);
  EXPECT_TRUE(updated.changed);
  // A disabled secret stays disabled and secret; an unknown key is appended enabled.
  EXPECT_EQ(updated.variables[0], (Variable{"token", "new", false, true}));
  EXPECT_EQ(updated.variables[2], (Variable{"fresh", "v", true, true}));
  EXPECT_FALSE(UpdateEnvironmentVariables(updated.variables, updates).changed);
  // Only a change of value, or of secrecy, counts.
  UpdatedVariables secret_now =
      UpdateEnvironmentVariables({{"base", "b", true, false}}, {{"base", "b", true, true}});
  EXPECT_TRUE(secret_now.changed);
  EXPECT_TRUE(secret_now.variables[0].secret);
  EXPECT_FALSE(UpdateEnvironmentVariables({{"base", "b", true, true}}, {{"base", "b", true, false}})
                   .changed);

  std::vector<Variable> overlay =
      Overlay({{" token ", "env", false, true}, {"base", "b", true, false}},
              {{"token", "run", false, {}, "", "body", "t", at},
               {"base", "run-base", false, {}, "", "body", "b", at}});
  ASSERT_EQ(overlay.size(), 4u);
  EXPECT_EQ(overlay[2], (Variable{"token", "run", true, true}));
  EXPECT_EQ(overlay[3], (Variable{"base", "run-base", true, false}));
}

TEST(HintsTest, BodyHeadersAndCookies) {
  Response r;
  r.status = 500;  // not consulted
  r.body = R"({"b":[{"x":1},{"x":2,"y":null}],"a":"s"})";
  r.headers = {{"x-b", {std::string(200, 'v')}},
               {"Set-Cookie", {"s=1", "t=2", "s=\"3\"", "bad"}},
               {"A-First", {"1"}},
               {"Empty", {}}};
  CaptureHints hints = HintsFor(r);
  EXPECT_TRUE(hints.complete);
  std::vector<BodyHint> want = {{"a", "a", "string", "s"},
                                {"b", "b", "array", ""},
                                {"b[0]", "b[]", "object", ""},
                                {"b[0].x", "b[].x", "number", "1"},
                                {"b[1].y", "b[].y", "null", "null"}};
  EXPECT_EQ(hints.body, want);
  std::vector<HeaderHint> headers = {
      {"A-First", "1"}, {"Set-Cookie", "s=1"}, {"x-b", std::string(120, 'v') + "…"}};
  EXPECT_EQ(hints.headers, headers);
  std::vector<HeaderHint> cookies = {{"s", "3"}, {"t", "2"}};
  EXPECT_EQ(hints.cookies, cookies);

  r.body = "not json";
  hints = HintsFor(r);
  EXPECT_TRUE(hints.body.empty());
  EXPECT_TRUE(hints.complete);

  std::string wide = "{";
  for (int i = 0; i < 2001; ++i) wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
  r.body = wide + "}";
  hints = HintsFor(r);
  EXPECT_FALSE(hints.complete);
  EXPECT_EQ(hints.body.size(), kMaxBodyHints);
}

TEST(HintsTest, ShortenCountsCodePoints) {
  std::string cyrillic;
  for (int i = 0; i < 120; ++i) cyrillic += "ж";
  EXPECT_EQ(Shorten(cyrillic), cyrillic);
  EXPECT_EQ(Shorten(cyrillic + "ж"), cyrillic + "…");
}

}  // namespace
}  // namespace dravo::apiclient
