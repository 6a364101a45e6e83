/*
 * Compares the stored list of secret forms and the masked texts with exact expected strings. The
 * cases cover encoded secrets, the edges of query names and values, and JSON members with or
 * without quotes.
 */
#include "platform/htmlreport/mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravo::htmlreport {
namespace {

// Eight bullets, written out here and not taken from the code under test, so a change of the mask
// text makes these tests fail.
const std::string kM = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

TEST(MaskTest, SecretsAddTheirEncodedFormsLongestFirst) {
  EXPECT_TRUE(Mask(std::vector<std::string>{}).SecretList().empty());
  EXPECT_TRUE(Mask({"", ""}).SecretList().empty());
  EXPECT_EQ(Mask({"abc123"}).SecretList(), std::vector<std::string>{"abc123"});
  // The path form has 9 bytes and comes first; the other two have 7 each and keep their insertion
  // order.
  EXPECT_EQ(Mask({"my pass"}).SecretList(),
            (std::vector<std::string>{"my%20pass", "my pass", "my+pass"}));
  // "a/b=c": the query form escapes "=" and "/", the path form "/" alone.
  EXPECT_EQ(Mask({"a/b=c"}).SecretList(),
            (std::vector<std::string>{"a%2Fb%3Dc", "a%2Fb=c", "a/b=c"}));
}

TEST(MaskTest, TextHidesSecretsAndSensitiveQueryValues) {
  // One secret begins with another, which tests the longest-first order, and "p w" has a different
  // spelling in a path and in a query.
  const Mask mask({"hunter22", "hunter22-long", "p w"});
  struct Case {
    std::string text, want;
  } cases[] = {
      {"https://h/x?a=1&api_key=zz9&b=2", "https://h/x?a=1&api_key=" + kM + "&b=2"},
      {"https://h/x?api%5Fkey=zz9&b=2", "https://h/x?api%5Fkey=" + kM + "&b=2"},
      {"https://h/x?token=&b=2", "https://h/x?token=&b=2"},
      {"https://h/x?token=" + kM, "https://h/x?token=" + kM},
      {"https://h/x?Cookie=a=b;c#frag", "https://h/x?Cookie=" + kM + "#frag"},
      // ";" ends a name but not a value.
      {"https://h/x?monkey=1;keyboard=2", "https://h/x?monkey=" + kM},
      {"https://h/x?a;keyboard=2", "https://h/x?a;keyboard=" + kM},
      {"https://h/x?name=hunter22", "https://h/x?name=" + kM},
      {"https://h/hunter22-long/y", "https://h/" + kM + "/y"},
      {"https://h/p%20w/y?q=p+w", "https://h/" + kM + "/y?q=" + kM},
      {"plain text without a query", "plain text without a query"},
      // The name may hold "?": the whole "?a?secret" is the name.
      {"?a?secret=1", "?a?secret=" + kM},
  };
  // In the Cookie case the value is "a=b;c", as neither "=" nor ";" stops it and "#" does. In
  // "?a;keyboard=2" the name is the whole "a;keyboard", which holds "key".
  for (const Case& c : cases) EXPECT_EQ(mask.Text(c.text), c.want) << c.text;
}

TEST(MaskTest, ValuesOfSensitiveMembers) {
  const Mask mask({"hunter22"});
  EXPECT_EQ(mask.Value("\"password\"", "\"abc\""), "\"" + kM + "\"");
  EXPECT_EQ(mask.Value("password", "abc"), kM);
  EXPECT_EQ(mask.Value("password", ""), "");
  EXPECT_EQ(mask.Value("name", "\"x hunter22 y\""), "\"x " + kM + " y\"");
  // Query values are not examined in a member with an ordinary name; only stored secrets would be
  // hidden.
  EXPECT_EQ(mask.Value("name", "?token=abc"), "?token=abc");
}

}  // namespace
}  // namespace dravo::htmlreport
