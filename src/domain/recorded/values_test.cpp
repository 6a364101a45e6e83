#include "domain/recorded/values.h"

#include <gtest/gtest.h>

namespace dravo::recorded {
namespace {

TEST(Values, Short) {
  for (const char* v : {"42", "-999.9", "abc", "-12", "999.5", "0.001", "+999.0"})
    EXPECT_TRUE(Short(v)) << v;
  for (const char* v : {"1000", "1e+4", "-1000", "abcd", "a7f3c9e1"}) EXPECT_FALSE(Short(v)) << v;
}

TEST(Values, CommonWordsAndLocales) {
  for (const char* v : {"active", "Active", "en-US", "ru_RU", "application/json", "en"}) {
    EXPECT_TRUE(CommonWord(v)) << v;
  }
  for (const char* v : {"a7f3c9e1", "english", "en-USA-x"}) EXPECT_FALSE(CommonWord(v)) << v;
}

TEST(Values, Dates) {
  for (const char* v : {"2024-05-01", "2024-05-01T10:00:00Z", "2024-05-01 10:00",
                        "2024-05-01T10:00:00.123+02:00"}) {
    EXPECT_TRUE(DateLike(v)) << v;
  }
  EXPECT_FALSE(DateLike("2024-5-1"));
}

TEST(Values, Trivial) {
  for (const char* v : {"", "  ", "null", " True ", "undefined", "nil"}) EXPECT_TRUE(Trivial(v));
  EXPECT_FALSE(Trivial("0"));
}

TEST(Values, TokenKeysAreOneListForNamingAndSecrecy) {
  for (const char* n : {"access_token", "accessToken", "token", "jwt", "id_token", "auth-token"}) {
    EXPECT_TRUE(TokenKey(n)) << n;
  }
  EXPECT_FALSE(TokenKey("refresh_token"));
  EXPECT_TRUE(RefreshKey("refresh_token"));
  EXPECT_TRUE(ExpiryKey("expires_in"));
  EXPECT_TRUE(SecretWord("X-Api-Key"));
  EXPECT_FALSE(SecretWord("X-Request-Key"));
  EXPECT_TRUE(SecretWord("api_key"));
  EXPECT_TRUE(SecretWord("SessionId"));
}

TEST(Values, IdentifierKeys) {
  for (const char* n : {"id", "userId", "order_code", "post-slug", "uuid", "Ref"}) {
    EXPECT_TRUE(IdentifierKey(n)) << n;
  }
  for (const char* n : {"valid", "type", "userid2", "monkey", "userID"})
    EXPECT_FALSE(IdentifierKey(n)) << n;
}

TEST(Values, References) {
  EXPECT_EQ(Reference("{{ baseUrl }}"), "baseUrl");
  EXPECT_EQ(Reference("{{a.b$-c}}"), "a.b$-c");
  EXPECT_EQ(Reference("x{{a}}"), std::nullopt);
  EXPECT_EQ(Reference("{{a}}{{b}}"), std::nullopt);
}

}  // namespace
}  // namespace dravo::recorded
