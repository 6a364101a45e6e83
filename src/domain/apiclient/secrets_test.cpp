/*
 * Checks which variables SecretValues picks and in what order, and what MaskSecrets does with the
 * list it returns. The table sends each case through both functions, so the length limit and the
 * masking are tested together.
 */
#include "domain/apiclient/secrets.h"

#include <gtest/gtest.h>

#include "base/base64.h"

namespace dravo::apiclient {
namespace {

constexpr std::string_view M = kMask;

// All these variables share the key "k", so the tests show that repeated secrets are dropped by
// value and not by name.
Variable Secret(std::string value) { return {"k", std::move(value), true, true}; }

// Left out are "abc" and "жжж" (three code points), the second "abcd" and the public variable; the
// disabled secret stays in.
TEST(SecretsTest, SecretValuesLongestFirstOnce) {
  std::vector<Variable> vars = {Secret("abc"),    Secret("abcd"), {"p", "public", true, false},
                                Secret("abcdef"), Secret("abcd"), {"off", "disabled", false, true},
                                Secret("жжж"),    Secret("жжжж")};
  // Bytes 8, 8, 6, 4; equal lengths keep their order.
  std::vector<std::string> want = {"disabled", "жжжж", "abcdef", "abcd"};
  EXPECT_EQ(SecretValues(vars), want);
}

TEST(SecretsTest, MaskingTable) {
  // The credentials are encoded here so that the secret is visible only after decoding: a search
  // of the Base64 text alone would miss it.
  const std::string basic_secret_password = base::Base64Encode("alice:hunter22");
  const std::string basic_secret_user = base::Base64Encode("svc-robot:x");
  const std::string basic_other = base::Base64Encode("bob:open");
  struct Case {
    std::string label;
    std::vector<Variable> variables;
    std::string text;
    std::string want;
  } cases[] = {
      {"containing secret masked whole first",
       {Secret("abcd"), Secret("abcdef")},
       "abcdef-abcd",
       std::string(M) + "-" + std::string(M)},
      {"four code points are masked", {Secret("жжжж")}, "a=жжжж", "a=" + std::string(M)},
      {"three code points are not", {Secret("жжж"), Secret("abc")}, "жжж abc", "жжж abc"},
      {"every occurrence",
       {Secret("tok1")},
       "tok1 tok1tok1",
       std::string(M) + " " + std::string(M) + std::string(M)},
      {"percent-encoded form",
       {Secret("p@ss word")},
       "q=p%40ss%20word&r=p@ss word",
       "q=" + std::string(M) + "&r=" + std::string(M)},
      {"basic credentials from a secret password",
       {Secret("hunter22")},
       "Authorization: Basic " + basic_secret_password,
       "Authorization: Basic " + std::string(M)},
      {"basic credentials from a secret user, any case",
       {Secret("svc-robot")},
       "authorization: BASIC  " + basic_secret_user + "\r\nX: 1",
       "authorization: BASIC  " + std::string(M) + "\r\nX: 1"},
      {"basic credentials without a secret stay",
       {Secret("hunter22")},
       "Authorization: Basic " + basic_other,
       "Authorization: Basic " + basic_other},
      {"short secrets stay inside credentials too",
       {Secret("x"), Secret("abc")},
       "Basic " + base::Base64Encode("abc:x"),
       "Basic " + base::Base64Encode("abc:x")},
      {"no secret present", {Secret("secret")}, "nothing here", "nothing here"},
  };
  // The variables go through SecretValues first, which is why the short secrets in the table never
  // reach the masking.
  for (const Case& c : cases) {
    EXPECT_EQ(MaskSecrets(c.text, SecretValues(c.variables)), c.want) << c.label;
  }
  EXPECT_EQ(MaskSecrets("abc", {}), "abc");
  // An empty secret is passed directly, past the filter of SecretValues: it must match nothing
  // instead of matching at every position.
  EXPECT_EQ(MaskSecrets("a", {""}), "a");
}

}  // namespace
}  // namespace dravo::apiclient
