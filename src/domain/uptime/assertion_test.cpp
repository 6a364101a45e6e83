#include "domain/uptime/assertion.h"

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "domain/uptime/errors.h"
#include "l10n/lang.h"

namespace dravo::uptime {
namespace {

class AssertionTest : public ::testing::Test {
 protected:
  void SetUp() override { l10n::Set("en"); }
};

Observation Response(int status, std::string body, traffic::Header headers = {}) {
  Observation o;
  o.status_code = status;
  o.body = std::move(body);
  o.headers = std::move(headers);
  return o;
}

TEST_F(AssertionTest, StatusRangesParseWithBlanksAndRefuseWhatIsNotACodeRange) {
  auto ranges = ParseStatusRanges(" 200 - 299 , 304 ,");
  ASSERT_TRUE(ranges);
  EXPECT_EQ(*ranges, (std::vector<StatusRange>{{200, 299}, {304, 304}}));
  for (std::string_view bad : {"", ",", " , ", "99", "600", "300-200", "2xx", "200-abc", "200-"}) {
    auto refused = ParseStatusRanges(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_TRUE(refused.error().Is(kStatusRange)) << bad;
  }
}

TEST_F(AssertionTest, NormalizeClearsWhatAStatusAssertionDoesNotUse) {
  EXPECT_EQ(Normalize({"status", " x ", "equals", " 200-299 "}),
            (Assertion{"status", "", "", "200-299"}));
  EXPECT_EQ(Normalize({"body", " x ", "equals", " v "}), (Assertion{"body", "x", "equals", " v "}));
}

TEST_F(AssertionTest, ValidateNamesTheFirstFault) {
  struct Case {
    Assertion assertion;
    const l10n::Error* error;  // nullptr: valid
  } cases[] = {
      {{"body", "", "contains", ""}, nullptr},
      {{"body", "", "exists", ""}, &kUnknownOperator},
      {{"json", "", "exists", ""}, &kEmptyTarget},
      {{"json", "a[", "exists", ""}, &kInvalidPath},
      {{"json", "a[", "nope", ""}, &kInvalidPath},
      {{"json", "$", "less", "1"}, nullptr},
      {{"json", "a", "nope", ""}, &kUnknownOperator},
      {{"header", "", "exists", ""}, &kEmptyTarget},
      {{"header", "X", "greater", ""}, &kUnknownOperator},
      {{"status", "", "", "2xx"}, &kStatusRange},
      {{"status", "", "", "200-299,304"}, nullptr},
      {{"Status", "", "", "200"}, &kUnknownAssertion},
  };
  for (const Case& c : cases) {
    auto result = Validate(c.assertion);
    if (!c.error) {
      EXPECT_TRUE(result) << c.assertion.kind << " " << c.assertion.op;
    } else {
      ASSERT_FALSE(result) << c.assertion.kind << " " << c.assertion.op;
      EXPECT_TRUE(result.error().Is(*c.error)) << result.error().Message();
    }
  }
}

TEST_F(AssertionTest, CheckGivesTheExactFailurePhrase) {
  traffic::Header headers = {{"X-Tags", {"alpha", "beta"}}, {"Content-Type", {"text/plain"}}};
  const std::string json = R"({"ok":"ok","n":1.50,"s":"abc","z":null,"a":[1,2]} trailing)";
  struct Case {
    Assertion assertion;
    Observation observation;
    bool ok;
    std::string text;  // English failure text
  } cases[] = {
      {{"status", "", "", "200-299, 304"}, Response(304, ""), true, ""},
      {{"status", "", "", "200-299, 304"},
       Response(500, ""),
       false,
       "status code 500, expected 200–299, 304"},
      {{"status", "", "", "2xx"}, Response(200, ""), false, "status codes look like 200-299, 304"},
      {{"body", "", "contains", ""}, Response(200, ""), true, ""},
      {{"body", "", "contains", "needle"},
       Response(200, "hay"),
       false,
       "response body doesn’t contain “needle”"},
      {{"body", "", "notContains", "hay"},
       Response(200, "hay"),
       false,
       "response body contains “hay”"},
      {{"body", "", "equals", " a b\n"}, Response(200, "\ta b "), true, ""},
      {{"body", "", "equals", "a b"},
       Response(200, "a  b"),
       false,
       "response body differs from the expected one"},
      {{"header", "x-tags", "equals", "alpha, beta"}, Response(200, "", headers), true, ""},
      {{"header", "X-Tags", "equals", "alpha"},
       Response(200, "", headers),
       false,
       "header X-Tags is “alpha, beta”, expected “alpha”"},
      {{"header", "x-none", "exists", ""}, Response(200, "", headers), false, "no x-none header"},
      {{"header", "x-none", "contains", ""}, Response(200, "", headers), true, ""},
      {{"header", "content-type", "contains", "json"},
       Response(200, "", headers),
       false,
       "header content-type doesn’t contain “json”"},
      {{"header", "content-type", "notExists", ""},
       Response(200, "", headers),
       false,
       "content-type header is present"},
      {{"header", "X", "less", ""},
       Response(200, "", headers),
       false,
       "this comparison doesn’t fit the condition"},
      {{"json", "ok", "equals", "ok"}, Response(200, json), true, ""},
      {{"json", "ok", "equals", "\"ok\""}, Response(200, json), false, "ok = ok, expected \"ok\""},
      {{"json", "n", "equals", "1.5"}, Response(200, json), false, "n = 1.50, expected 1.5"},
      {{"json", "n", "greater", "1.4"}, Response(200, json), true, ""},
      {{"json", "n", "less", " 2 "}, Response(200, json), true, ""},
      {{"json", "n", "less", "1.50"},
       Response(200, json),
       false,
       "n = 1.50, expected less than 1.50"},
      {{"json", "n", "greater", "1.50"},
       Response(200, json),
       false,
       "n = 1.50, expected greater than 1.50"},
      {{"json", "s", "greater", "1"},
       Response(200, json),
       false,
       "s = abc, can’t compare as numbers"},
      {{"json", "s", "contains", "x"}, Response(200, json), false, "s = abc, doesn’t contain x"},
      {{"json", "s", "notEquals", "abc"}, Response(200, json), false, "s = abc"},
      {{"json", "z", "exists", ""}, Response(200, json), true, ""},
      {{"json", "a", "equals", "[1,2]"}, Response(200, json), true, ""},
      {{"json", "q", "equals", "1"}, Response(200, json), false, "no q in JSON"},
      {{"json", "s", "notExists", ""}, Response(200, json), false, "s is present in JSON"},
      {{"json", "$", "exists", ""}, Response(200, "[1] x"), true, ""},
      {{"json", "$", "exists", ""}, Response(200, ""), false, "response body isn’t JSON"},
      {{"json", "a[", "exists", ""},
       Response(200, json),
       false,
       "a JSON path looks like data.items[0].status"},
      {{"xml", "", "", ""}, Response(200, json), false, "unknown condition type"},
  };
  for (const Case& c : cases) {
    Checked checked = Check(c.assertion, c.observation);
    EXPECT_EQ(checked.ok, c.ok) << c.assertion.kind << " " << c.assertion.op << " "
                                << c.assertion.target;
    EXPECT_EQ(checked.failure.text(), c.text);
    EXPECT_EQ(checked.failure.IsZero(), c.ok);
  }
}

TEST_F(AssertionTest, EveryFailurePhraseReadsInRussian) {
  traffic::Header headers = {{"X-Tags", {"alpha", "beta"}}};
  const std::string json = R"({"n":1.50,"s":"abc"})";
  struct Case {
    Assertion assertion;
    Observation observation;
    std::string ru;
  } cases[] = {
      {{"status", "", "", "200-299, 304"},
       Response(500, ""),
       "код состояния 500, ожидался 200–299, 304"},
      {{"status", "", "", "2xx"},
       Response(200, ""),
       "коды состояния записываются так: 200-299, 304"},
      {{"body", "", "contains", "x"}, Response(200, "y"), "тело ответа не содержит «x»"},
      {{"body", "", "notContains", "y"}, Response(200, "y"), "тело ответа содержит «y»"},
      {{"body", "", "equals", "x"}, Response(200, "y"), "тело ответа отличается от ожидаемого"},
      {{"body", "", "exists", ""}, Response(200, "y"), "это сравнение не подходит для условия"},
      {{"header", "X-Tags", "equals", "alpha"},
       Response(200, "", headers),
       "заголовок X-Tags равен «alpha, beta», ожидалось «alpha»"},
      {{"header", "X-None", "exists", ""}, Response(200, "", headers), "нет заголовка X-None"},
      {{"header", "X-Tags", "contains", "gamma"},
       Response(200, "", headers),
       "заголовок X-Tags не содержит «gamma»"},
      {{"header", "X-Tags", "notExists", ""},
       Response(200, "", headers),
       "заголовок X-Tags присутствует"},
      {{"json", "$", "exists", ""}, Response(200, "nope"), "тело ответа не в формате JSON"},
      {{"json", "q", "exists", ""}, Response(200, json), "в JSON нет q"},
      {{"json", "s", "notExists", ""}, Response(200, json), "s есть в JSON"},
      {{"json", "n", "equals", "1.5"}, Response(200, json), "n = 1.50, ожидалось 1.5"},
      {{"json", "s", "contains", "x"}, Response(200, json), "s = abc, не содержит x"},
      {{"json", "s", "less", "1"}, Response(200, json), "s = abc, нельзя сравнить как числа"},
      {{"json", "n", "greater", "2"}, Response(200, json), "n = 1.50, ожидалось больше 2"},
      {{"json", "n", "less", "1"}, Response(200, json), "n = 1.50, ожидалось меньше 1"},
      {{"json", "a[", "exists", ""},
       Response(200, json),
       "путь в JSON записывается так: data.items[0].status"},
      {{"xml", "", "", ""}, Response(200, json), "неизвестный тип условия"},
  };
  l10n::Set("ru");
  for (const Case& c : cases) {
    Checked checked = Check(c.assertion, c.observation);
    EXPECT_FALSE(checked.ok) << c.ru;
    EXPECT_EQ(checked.failure.String(), c.ru);
  }
}

TEST_F(AssertionTest, FailurePhrasesCarryTheirKeyAndArguments) {
  Checked status = Check({"status", "", "", "200-299"}, Response(503, ""));
  EXPECT_EQ(status.failure.key(), "domain.uptime.fail.status");
  EXPECT_EQ(status.failure.args().at("code"), l10n::Arg(503.0));
  EXPECT_EQ(status.failure.args().at("expected"), l10n::Arg("200–299"));

  Checked literal = Check({"json", "s", "notEquals", "abc"}, Response(200, R"({"s":"abc"})"));
  EXPECT_TRUE(literal.failure.key().empty());
  l10n::Set("ru");
  EXPECT_EQ(literal.failure.String(), "s = abc");
  EXPECT_EQ(status.failure.String(), "код состояния 503, ожидался 200–299");
  Checked range = Check({"status", "", "", "x"}, Response(200, ""));
  EXPECT_EQ(range.failure.key(), "domain.uptime.error.status-range");
}

TEST_F(AssertionTest, ActualShowsWhatTheConditionLookedAt) {
  traffic::Header headers = {{"X-Tags", {"alpha", "beta"}}};
  struct Case {
    Assertion assertion;
    Observation observation;
    std::string actual;
  } cases[] = {
      {{"status", "", "", "200"}, Response(404, ""), "HTTP 404"},
      {{"header", "x-tags", "exists", ""}, Response(200, "", headers), "x-tags = alpha, beta"},
      {{"header", "X-None", "exists", ""}, Response(200, "", headers), "X-None = —"},
      {{"json", "n", "equals", ""}, Response(200, R"({"n": 1.50})"), "n = 1.50"},
      {{"json", "m", "equals", ""}, Response(200, R"({"n": 1})"), "—"},
      {{"json", "n", "equals", ""}, Response(200, "not json"), "—"},
      {{"body", "", "contains", ""}, Response(200, " \n\t "), "—"},
      {{"body", "", "contains", ""}, Response(200, "  a\n\n b  "), "a b"},
      {{"teapot", "", "", ""}, Response(200, "x"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Actual(c.assertion, c.observation), c.actual);

  std::string body;
  for (int i = 0; i < 40; ++i) body += "ë\r\n";  // 40 letters and 40 blanks: 79 after collapsing
  EXPECT_EQ(base::utf8::Count(Actual({"body", "", "contains", ""}, Response(200, body))), 79u);
  body += "ab";
  std::string shown = Actual({"body", "", "contains", ""}, Response(200, body));
  EXPECT_EQ(base::utf8::Count(shown), 80u);
  EXPECT_TRUE(shown.ends_with("ë…"));
}

}  // namespace
}  // namespace dravo::uptime
