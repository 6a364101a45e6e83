/*
 * Runs small request groups through Suggest, Apply and the variable functions and compares the
 * exact results, order included. The helpers On, Req and Keys keep a case short: requests go in as
 * literals and a list of proposals comes out as its keys. The Suggest tests cover which values
 * qualify and how a proposal's fields are filled. The tests of Apply then rewrite requests with
 * proposals taken from Suggest or written by hand. The last tests cover the step to environment
 * variables, and the naming and secrecy rules on their own.
 */
#include "domain/apiclient/suggestions.h"

#include <gtest/gtest.h>

namespace dravo::apiclient {
namespace {

KeyValue On(std::string key, std::string value) {
  return {.key = std::move(key), .value = std::move(value), .enabled = true, .description = {}};
}

// All requests get the same id and name, so cases differ only in URL, headers and query. The query
// list isn't derived from the URL: a case that needs a parameter in both places states it twice. A
// URL such as "x" has no origin, which keeps baseUrl out of the expected keys.
Request Req(std::string url, std::vector<KeyValue> headers = {}, std::vector<KeyValue> query = {}) {
  Request r = NewRequest(RequestID("r"), "r");
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.query = std::move(query);
  return r;
}

// Keeps the order of the list, so a comparison also fails when the right proposals come in the
// wrong order.
std::vector<std::string> Keys(const std::vector<Suggestion>& list) {
  std::vector<std::string> keys;
  for (const auto& s : list) keys.push_back(s.key);
  return keys;
}

using Keyed = std::vector<std::string>;

TEST(SuggestTest, SharedValuesNeedTwoRequestsCredentialsOne) {
  struct Case {
    const char* name;
    std::vector<Request> requests;
    Keyed keys;
  };
  // X-Trace-Id twice in one request still counts as one request and yields nothing. In the second
  // case api_key stands in both the URL and the query list, yet gives a single apiKey. A session
  // cookie with unequal values is dropped, unlike an authorization header, which is proposed and
  // marked. In the last case X-Token already takes "token", so the query parameter of that name
  // becomes "token2".
  const std::vector<Case> cases = {
      {"one request",
       {Req("https://a.test/x", {On("X-Trace-Id", "1"), On("X-Trace-Id", "1")})},
       {}},
      {"credentials of one request",
       {Req("https://a.test/x?api_key=k1",
            {On("Authorization", "Bearer t1"), On("X-Api-Key", "k2"), On("X-Trace-Id", "1"),
             On("Cookie", "theme=dark; session=s1")},
            {On("api_key", "k1")})},
       {"token", "xApiKey", "session", "apiKey"}},
      {"a credential that only one of two requests holds",
       {Req("https://a.test/x", {On("X-Api-Key", "k2")}), Req("https://b.test/y")},
       {"xApiKey"}},
      {"same origin, other paths",
       {Req("https://API.test:8443/a"), Req("https://API.test:8443/b?q=1")},
       {"baseUrl"}},
      {"a placeholder URL has no origin", {Req("https://a.test/a"), Req("{{base}}/b")}, {}},
      {"other hosts", {Req("https://a.test/"), Req("https://b.test/")}, {}},
      {"repeated value",
       {Req("x", {On("X-Trace-Id", "7")}), Req("y", {On("x-trace-id", " 7 ")})},
       {"xTraceId"}},
      {"different values of a plain header",
       {Req("x", {On("X-Trace-Id", "7")}), Req("y", {On("X-Trace-Id", "8")})},
       {}},
      {"a disabled header doesn't count",
       {Req("x", {On("X-Trace-Id", "7")}), Req("y", {{"X-Trace-Id", "7", false, ""}})},
       {}},
      {"technical headers and cookies never",
       {Req("x", {On("Accept", "*/*"), On("Content-Type", "a/b"), On("Sec-Fetch-Site", "none"),
                  On("Cookie", "theme=dark")}),
        Req("y", {On("Accept", "*/*"), On("Content-Type", "a/b"), On("Sec-Fetch-Site", "none"),
                  On("Cookie", "theme=dark")})},
       {}},
      {"cookies that look secret, with equal values",
       {Req("x", {On("Cookie", "theme=dark; sessionid=s1; junk")}),
        Req("y", {On("cookie", "sessionid=s1;theme=dark")})},
       {"sessionid"}},
      {"session cookie with different values",
       {Req("x", {On("Cookie", "sessionid=s1")}), Req("y", {On("Cookie", "sessionid=s2")})},
       {}},
      {"secret-looking query parameters only",
       {Req("x", {}, {On("page", "1"), On("api_key", "k")}),
        Req("y", {}, {On("page", "1"), On("api_key", "k")})},
       {"apiKey"}},
      {"keys stay unique across kinds",
       {Req("x", {On("X-Token", "t")}, {On("token", "q")}),
        Req("y", {On("X-Token", "t")}, {On("token", "q")})},
       {"token", "token2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Keys(Suggest(c.requests)), c.keys) << c.name;
}

TEST(SuggestTest, ProposalFields) {
  auto list = Suggest({Req("HTTPS://Api.test/a", {On("X-Trace-Id", "7")}, {On("api_key", "k")}),
                       Req("https://Api.test/b", {On("X-Trace-Id", "7")}, {On("api_key", "k")})});
  ASSERT_EQ(list.size(), 3u);
  // Fields left out of the expected value hold their defaults, so the comparison also proves an
  // empty source and prefix and both flags false.
  EXPECT_EQ(
      list[0],
      (Suggestion{.key = "baseUrl", .value = "https://Api.test", .kind = "baseUrl", .count = 2}));
  EXPECT_EQ(
      list[1],
      (Suggestion{
          .key = "xTraceId", .value = "7", .kind = "header", .source = "x-trace-id", .count = 2}));
  EXPECT_EQ(list[2], (Suggestion{.key = "apiKey",
                                 .value = "k",
                                 .kind = "query",
                                 .source = "api_key",
                                 .count = 2,
                                 .secret = true}));
  // prefix and valuesDiffer are missing from the JSON because kOmitEmpty drops them when empty or
  // false; secret has no such mark and is written even when false.
  EXPECT_EQ(base::json::Marshal(list[1]).value(),
            R"({"key":"xTraceId","value":"7","kind":"header","source":"x-trace-id","count":2,)"
            R"("secret":false})");
}

TEST(SuggestTest, AuthorizationSchemes) {
  // The value is split at the space: "Basic " with its space becomes the prefix and "dTpw" the
  // variable's value, so prefix plus placeholder gives a complete header again.
  auto basic = Suggest({Req("x", {On("Authorization", "Basic dTpw")}),
                        Req("y", {On("Authorization", "Basic dTpw")})});
  ASSERT_EQ(basic.size(), 1u);
  EXPECT_EQ(basic[0].key, "basicAuth");
  EXPECT_EQ(basic[0].prefix, "Basic ");
  EXPECT_EQ(basic[0].value, "dTpw");
  EXPECT_TRUE(basic[0].secret);
  // Without a space there is no scheme to keep: the whole value goes into the variable.
  auto bare = Suggest(
      {Req("x", {On("Authorization", "Negotiate")}), Req("y", {On("Authorization", "Negotiate")})});
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].prefix, "");
  EXPECT_EQ(bare[0].value, "Negotiate");
}

// Two requests carrying their own bearer tokens: the proposal says so, and the rewrite keeps
// the second request's token instead of swapping it for the first one's.
TEST(SuggestTest, DifferingSecretValuesAreMarkedAndKept) {
  // The third header differs from the first only in the case of its name and in its spacing. Its
  // trimmed token is "one" as well, so the second request alone makes the values differ.
  std::vector<Request> requests = {Req("x", {On("Authorization", "Bearer one")}),
                                   Req("y", {On("Authorization", "Bearer two")}),
                                   Req("z", {On("authorization", "Bearer  one ")})};
  auto list = Suggest(requests);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].key, "token");
  EXPECT_EQ(list[0].value, "one");
  EXPECT_EQ(list[0].prefix, "Bearer ");
  EXPECT_TRUE(list[0].secret);
  EXPECT_TRUE(list[0].values_differ);
  EXPECT_NE(base::json::Marshal(list[0]).value().find(R"("valuesDiffer":true)"), std::string::npos);

  auto applied = Apply(requests, list);
  EXPECT_EQ(applied[0].headers[0].value, "Bearer {{token}}");
  EXPECT_EQ(applied[1].headers[0].value, "Bearer two");
  // Matched by its trimmed token, and written back from the prefix and the placeholder, which
  // reduces the double space to one.
  EXPECT_EQ(applied[2].headers[0].value, "Bearer {{token}}");
  EXPECT_EQ(requests[0].headers[0].value, "Bearer one");  // the caller's requests stay

  // Equal values: every header, enabled or not, is rewritten without comparing its value.
  std::vector<Request> same = {Req("x", {On("Authorization", "Bearer one")}),
                               Req("y", {{"Authorization", "Bearer other", false, ""}})};
  // Built by hand with values_differ left false, the state in which Apply doesn't compare: "other"
  // gives way to the placeholder although the suggestion holds "one".
  Suggestion s{.key = "token",
               .value = "one",
               .kind = "header",
               .source = "authorization",
               .prefix = "Bearer ",
               .count = 2,
               .secret = true};
  auto rewritten = Apply(same, {s});
  EXPECT_EQ(rewritten[1].headers[0].value, "Bearer {{token}}");
}

TEST(ApplyTest, RewritesEachKind) {
  // The cookie header has uneven spacing and a part without "=", and the second parameter is
  // disabled and has a padded name.
  Request r = Req("https://a.test/v1/x",
                  {On("Cookie", " theme=dark ;flag; sid = 1"), On("X-Trace-Id", "7")},
                  {On("api_key", "k"), {" api_key ", "k", false, ""}, On("page", "1")});
  std::vector<Suggestion> accepted = {
      {.key = "base", .value = "https://a.test", .kind = "baseUrl"},
      {.key = "sid", .value = "1", .kind = "cookie", .source = "sid"},
      {.key = "trace", .value = "7", .kind = "header", .source = "x-trace-id"},
      {.key = "apiKey", .value = "k", .kind = "query", .source = "api_key"},
      {.key = "  ", .value = "dark", .kind = "cookie", .source = "theme"},  // blank key: ignored
      {.key = "unknown", .value = "v", .kind = "body", .source = "x"},
  };
  Request out = Apply({r}, accepted)[0];
  // Only the origin is replaced; the path after it stays as it was.
  EXPECT_EQ(out.url, "{{base}}/v1/x");
  // The parts are trimmed and joined again with "; ". Only sid gets a placeholder: the suggestion
  // for theme has a blank key, and "flag" has no value to replace.
  EXPECT_EQ(out.headers[0].value, "theme=dark; flag; sid={{sid}}");
  EXPECT_EQ(out.headers[1].value, "{{trace}}");
  EXPECT_EQ(out.query[0].value, "{{apiKey}}");
  // Parameter names match after trimming, and a disabled parameter is rewritten like an enabled
  // one.
  EXPECT_EQ(out.query[1].value, "{{apiKey}}");
  EXPECT_EQ(out.query[2].value, "1");
  // With nothing accepted the request comes back equal, uneven cookie spacing included.
  EXPECT_EQ(Apply({r}, {})[0], r);
}

TEST(VariablesTest, FromSuggestionsAndMerges) {
  // The key is trimmed before use, and the suggestion whose key is only a space gives no variable.
  auto vars = VariablesFrom({{.key = " token ", .value = "t", .secret = true}, {.key = " "}});
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_EQ(vars[0], (Variable{.key = "token", .value = "t", .enabled = true, .secret = true}));

  std::vector<Variable> current = {{"a", "1", true, false}, {"b", "2", true, false}};
  // A replacement takes over the whole variable, here with an empty value, disabled and secret,
  // and keeps the position of the old one; the unknown "c" goes to the end.
  EXPECT_EQ(MergeVariables(current, {{"b", "", false, true}, {"c", "3", true, false}}),
            (std::vector<Variable>{
                {"a", "1", true, false}, {"b", "", false, true}, {"c", "3", true, false}}));
  // The blank "a" leaves value 1 and the enabled flag alone but passes on its secret mark, while
  // "b" has a value and replaces the old one entirely. The first "c" is appended blank and the
  // second then replaces it, so a key repeated in the import ends up once, with 4.
  EXPECT_EQ(MergeImportedVariables(current, {{"a", "  ", false, true},
                                             {"b", "9", false, true},
                                             {"c", "", true, false},
                                             {"c", "4", true, false}}),
            (std::vector<Variable>{
                {"a", "1", true, true}, {"b", "9", false, true}, {"c", "4", true, false}}));
}

TEST(VariableNameTest, Words) {
  // A word in capitals is lower-cased whole (JSESSIONID), while mixed case keeps its inner
  // capitals (userId). Case changes reach beyond ASCII, and a name may start with a digit.
  const std::pair<std::string, std::string> cases[] = {
      {"X-Api-Key", "xApiKey"},    {"session_id", "sessionId"}, {"JSESSIONID", "jsessionid"},
      {"userId", "userId"},        {"--!!", "value"},           {"", "value"},
      {"Ёлка-палка", "ёлкаПалка"}, {"2fa code", "2faCode"},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(VariableName(text), name) << text;
}

TEST(LooksSecretTest, EightWords) {
  // Case doesn't matter, and the word may be part of a longer one: "apikey" matches through "key",
  // "credentials" through "credential".
  for (std::string_view name : {"X-Auth", "ACCESS_TOKEN", "client_secret", "apikey", "SessionId",
                                "password", "credentials", "Signature"}) {
    EXPECT_TRUE(LooksSecret(name)) << name;
  }
  for (std::string_view name : {"theme", "page", "x-trace-id", ""}) {
    EXPECT_FALSE(LooksSecret(name)) << name;
  }
}

}  // namespace
}  // namespace dravo::apiclient
