/*
 * Fixes the outward behaviour of requests, query strings and environments by comparing results
 * with literal expectations. The request tests go from the JSON form through normalizing and
 * validating to the choice of pairs that are sent; the query and environment tests do the same for
 * their own helpers. Most tests build their input locally, but the language chosen through l10n is
 * shared by the process, so the test that compares messages sets it first and puts English back at
 * the end. ASSERT is used where later lines index or unwrap the result, EXPECT where the test can
 * go on.
 */
#include "domain/apiclient/request.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "domain/apiclient/environment.h"
#include "domain/apiclient/errors.h"
#include "domain/apiclient/query.h"
#include "l10n/lang.h"

namespace dravo::apiclient {
namespace {

// `times` counts copies, not bytes: "я" takes two bytes in UTF-8, so 129 copies give 258 bytes but
// 129 code points. Zero copies give an empty string.
std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The whole text is compared, so key order and the two-space indent are part of the expectation.
// Empty lists are written as [], while notes and captures do not appear at all for a new request.
TEST(RequestTest, NewRequestWritesEveryAlwaysPresentKey) {
  Request request = NewRequest(RequestID("6f1c"), "List users");
  auto text = base::json::MarshalIndent(request);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({
  "id": "6f1c",
  "name": "List users",
  "method": "GET",
  "url": "",
  "query": [],
  "headers": [],
  "body": {
    "mode": "none"
  },
  "auth": {
    "type": "none"
  },
  "settings": {
    "timeoutMs": 30000,
    "followRedirects": true,
    "insecureTls": false
  }
})");
}

TEST(RequestTest, FileContentRoundTripsByteForByte) {
  // The literal has to be in exactly the form the marshaller writes, since it is both the input
  // and the expected output. Its settings differ from the defaults of a new request (1500, false,
  // true), so a field lost in reading would show up. The first pair has a description and the
  // second has none, which covers both the written and the omitted key. In this raw string the \n
  // in notes is a backslash and a letter, so the JSON escape must survive decoding and encoding.
  const std::string file = R"({
  "id": "a1",
  "name": "Create item",
  "method": "POST",
  "url": "{{base}}/items?x=1",
  "query": [
    {
      "key": "q",
      "value": "{{%term}}",
      "enabled": true,
      "description": "search"
    }
  ],
  "headers": [
    {
      "key": "X-Off",
      "value": "1",
      "enabled": false
    }
  ],
  "body": {
    "mode": "form",
    "form": [
      {
        "key": "a",
        "value": "b",
        "enabled": true
      }
    ]
  },
  "auth": {
    "type": "apikey",
    "key": "X-Key",
    "value": "{{key}}",
    "in": "header"
  },
  "settings": {
    "timeoutMs": 1500,
    "followRedirects": false,
    "insecureTls": true
  },
  "notes": "line\nnext",
  "captures": [
    {
      "enabled": true,
      "source": "header",
      "path": "Location",
      "variable": "where",
      "secret": true,
      "environment": true
    }
  ]
})";
  Request request;
  ASSERT_TRUE(base::json::Unmarshal(file, request));
  EXPECT_EQ(request.query[0].value, "{{%term}}");
  EXPECT_EQ(request.captures[0].variable, "where");
  EXPECT_EQ(request.settings.timeout_ms, 1500);
  EXPECT_EQ(base::json::MarshalIndent(request).value(), file);
}

TEST(RequestTest, NormalizeTable) {
  Request in;
  in.name = "  Get  ";
  in.url = " http://x/ ";
  in.method = " post ";
  // A negative timeout becomes the default of 30000, as does 0 in the table below; 1 and 30001
  // stay, so the default is not an upper limit.
  in.settings.timeout_ms = -5;
  in.headers = {{" K ", " v ", true, ""}};
  in.body.text = " keep ";
  in.captures = {{true, "Header", " id ", " v ", false, false}};
  Request out = Normalize(in);
  EXPECT_EQ(out.name, "Get");
  EXPECT_EQ(out.url, "http://x/");
  EXPECT_EQ(out.method, "POST");
  EXPECT_EQ(out.body.mode, "none");
  EXPECT_EQ(out.auth.type, "none");
  EXPECT_EQ(out.settings.timeout_ms, 30000);
  EXPECT_EQ(out.headers[0].key, " K ");  // pairs byte for byte
  EXPECT_EQ(out.body.text, " keep ");
  EXPECT_EQ(out.captures[0].source, "body");  // no case folding of the source
  EXPECT_EQ(out.captures[0].path, "id");
  // Normalizing a second time must change nothing, so callers may normalize a request that already
  // went through it.
  EXPECT_EQ(Normalize(out), out);

  // The method is trimmed of tabs and line breaks as well as spaces, then upper-cased:
  // "\tdelete\n" gives "DELETE". Only an empty mode turns into "none" here, unlike an unknown
  // capture source, which falls back to "body".
  struct Case {
    std::string method;
    std::int64_t timeout;
    std::string mode;
    std::string want_method;
    std::int64_t want_timeout;
    std::string want_mode;
  } cases[] = {{"", 0, "", "GET", 30000, "none"},
               {"patch", 1, "JSON", "PATCH", 1, "JSON"},  // an unknown mode stays as written
               {"\tdelete\n", 30001, "weird", "DELETE", 30001, "weird"}};
  for (const Case& c : cases) {
    Request r;
    r.method = c.method;
    r.settings.timeout_ms = c.timeout;
    r.body.mode = c.mode;
    Request n = Normalize(r);
    EXPECT_EQ(n.method, c.want_method);
    EXPECT_EQ(n.settings.timeout_ms, c.want_timeout);
    EXPECT_EQ(n.body.mode, c.want_mode);
  }
}

// The length limit counts code points after trimming: two blanks, 128 letters and two blanks make
// 132 code points and still pass. The method is upper-cased for the check but not trimmed, so "
// GET" fails here although Normalize would turn it into "GET".
TEST(RequestTest, ValidateTable) {
  l10n::Set("en");
  struct Case {
    std::string name;
    std::string method;
    const l10n::Error* want;  // nullptr: valid
  } cases[] = {
      {Repeat("я", 128), "GET", nullptr},  // 256 bytes, 128 code points
      {Repeat("я", 129), "GET", &kNameLong},
      {"  " + Repeat("ж", 128) + "  ", "GET", nullptr},
      {"   ", "GET", &kNameEmpty},
      {"", "BOGUS", &kNameEmpty},  // the name is checked first
      {"n", "get", nullptr},       // upper-cased for the check
      {"n", " GET", &kMethodInvalid},
      {"n", "FETCH", &kMethodInvalid},
      {"n", "connect", nullptr},
  };
  for (const Case& c : cases) {
    Request r = NewRequest(RequestID("x"), c.name);
    r.method = c.method;
    auto result = Validate(r);
    if (!c.want) {
      EXPECT_TRUE(result) << c.name << " " << c.method;
    } else {
      // Stops the test on an unexpected success, because the next line reads the error, which
      // exists only on failure.
      ASSERT_FALSE(result) << c.name << " " << c.method;
      EXPECT_TRUE(result.error().Is(*c.want)) << result.error().Message();
    }
  }
  auto long_name = ValidateName(Repeat("ё", 129));
  ASSERT_FALSE(long_name);
  EXPECT_EQ(long_name.error().Message(), "name is longer than 128 characters");
  // The name is validated again after the switch, so the check holds whether the text is chosen
  // when the error is made or when Message() is called.
  l10n::Set("ru");
  EXPECT_EQ(ValidateName(Repeat("ё", 129)).error().Message(), "название длиннее 128 символов");
  // Later tests in the same process would otherwise run with Russian messages.
  l10n::Set("en");
}

// The steps build on each other: when the method becomes "BREW" the address is still blank, so
// both are wrong and the expected error shows which check comes first. A URL of blanks counts as
// empty.
TEST(RequestTest, ValidateForSending) {
  Request r = NewRequest(RequestID("x"), "");
  r.url = "   ";
  EXPECT_TRUE(ValidateForSending(r).error().Is(kURLEmpty));  // the name is not checked
  r.method = "BREW";
  EXPECT_TRUE(ValidateForSending(r).error().Is(kMethodInvalid));  // before the address
  r.method = "head";
  r.url = "http://x";
  EXPECT_TRUE(ValidateForSending(r));
}

TEST(RequestTest, PairsAndHeaders) {
  std::vector<KeyValue> pairs = {
      {"a", "1", true, ""}, {"b", "2", false, ""}, {"  ", "3", true, ""}, {" c ", " 4 ", true, ""}};
  // "b" is disabled and the third key is blank, so two pairs remain, in their order. The blank
  // test does not alter what is kept: " c " and " 4 " come back with their spaces.
  std::vector<KeyValue> sent = EnabledPairs(pairs);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], pairs[3]);

  // Names are matched after trimming and without regard to case.
  EXPECT_TRUE(TechnicalHeader("  Sec-Fetch-Mode "));
  EXPECT_TRUE(TechnicalHeader("Upgrade-Insecure-Requests"));
  EXPECT_TRUE(TechnicalHeader("VIA"));
  EXPECT_FALSE(TechnicalHeader("X-Api-Key"));
  EXPECT_FALSE(TechnicalHeader("Authorization"));
}

// Parts are split at "&", and empty parts are skipped. Within a part the first "=" separates key
// and value, so "k%20=v=w" gives "k " and "v=w", and a part without "=" gets an empty value. Key
// and value are decoded separately, so a broken escape in one leaves the other decoded.
TEST(QueryTest, QueryPairsTable) {
  struct Case {
    std::string raw;
    std::vector<std::pair<std::string, std::string>> want;
  } cases[] = {
      {"", {}},
      {"a=1&&b=2", {{"a", "1"}, {"b", "2"}}},
      {"flag&x=", {{"flag", ""}, {"x", ""}}},
      {"q=a+b%21&k%20=v=w", {{"q", "a b!"}, {"k ", "v=w"}}},
      {"x%41=%zz", {{"xA", "%zz"}}},  // the bad value stays as written, the key decodes
      {"t=%4", {{"t", "%4"}}},
      {"&", {}},
  };
  for (const Case& c : cases) {
    std::vector<KeyValue> got = QueryPairs(c.raw);
    // The sizes must agree before the loop below indexes both lists.
    ASSERT_EQ(got.size(), c.want.size()) << c.raw;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].key, c.want[i].first) << c.raw;
      EXPECT_EQ(got[i].value, c.want[i].second) << c.raw;
      EXPECT_TRUE(got[i].enabled);
    }
  }
}

// Escaping works on bytes, so "é" becomes two escapes, and a blank becomes %20 rather than "+".
// The template form escapes the text around placeholders, "=" and "&" included, and turns {{
// user.id }} into {{%user.id}}, so that the value is encoded when it is resolved. A placeholder
// that already has the "%" is not marked twice.
TEST(QueryTest, Escaping) {
  EXPECT_EQ(EscapeQueryComponent(" &/é"), "%20%26%2F%C3%A9");
  EXPECT_EQ(EscapeQueryComponent("*()!-_.~'az09"), "*()!-_.~'az09");
  EXPECT_EQ(EscapeQueryComponent("+="), "%2B%3D");
  EXPECT_EQ(EscapeQueryTemplate("id={{ user.id }}&q={{%q}}"), "id%3D{{%user.id}}%26q%3D{{%q}}");
  EXPECT_EQ(EscapeQueryTemplate("{{% q}} x"), "%7B%7B%25%20q%7D%7D%20x");  // not a placeholder
}

TEST(EnvironmentTest, ValidateNormalizeConceal) {
  Environment env{EnvironmentID("a~b"), "", {}};
  // The name is empty too, so this also shows that the ID is checked before the name.
  EXPECT_TRUE(Validate(env).error().Is(kEnvironmentIDReserved));
  env.id = EnvironmentID("plain");
  EXPECT_TRUE(Validate(env).error().Is(kNameEmpty));
  env.name = "  Stage  ";
  env = Normalize(env);
  EXPECT_EQ(env.name, "Stage");
  EXPECT_TRUE(Validate(env));

  // Masking depends on the secret flag, not on the enabled flag. An empty secret stays empty, so a
  // reader can tell that no value is set, and the mask has the same length for "abc" and "hidden",
  // giving away nothing about theirs.
  env.variables = {{"token", "abc", true, true},
                   {"empty", "", true, true},
                   {"plain", "visible", true, false},
                   {"off", "hidden", false, true}};
  Environment concealed = Concealed(env);
  EXPECT_EQ(concealed.variables[0].value, "••••••••");
  EXPECT_EQ(concealed.variables[1].value, "");
  EXPECT_EQ(concealed.variables[2].value, "visible");
  EXPECT_EQ(concealed.variables[3].value, "••••••••");
  EXPECT_EQ(env.variables[0].value, "abc");  // the caller's copy is untouched
  // Size in bytes: eight bullets of three UTF-8 bytes each.
  EXPECT_EQ(kMask.size(), 24u);
}

// "enabled" is written in both states, "secret" only when true. An environment without variables
// still writes an empty list.
TEST(EnvironmentTest, FileForm) {
  Environment env{
      EnvironmentID("e1"), "Dev", {{"base", "http://x", true, false}, {"token", "t", false, true}}};
  EXPECT_EQ(base::json::MarshalIndent(env).value(), R"({
  "id": "e1",
  "name": "Dev",
  "variables": [
    {
      "key": "base",
      "value": "http://x",
      "enabled": true
    },
    {
      "key": "token",
      "value": "t",
      "enabled": false,
      "secret": true
    }
  ]
})");
  EXPECT_EQ(base::json::Marshal(Environment{EnvironmentID("e2"), "Empty", {}}).value(),
            R"({"id":"e2","name":"Empty","variables":[]})");
}

}  // namespace
}  // namespace dravo::apiclient
