#include "domain/chain/auth.h"

#include <gtest/gtest.h>

#include "domain/chain/expiry.h"

namespace dravo::chain {
namespace {

using namespace std::chrono_literals;

base::Time At(std::string_view rfc3339) { return *base::ParseTime(rfc3339); }

Auth SignInOnly() {
  Auth auth;
  auth.sign_in = RequestID("login");
  auth.token_path = "data.access_token";
  return auth;
}

TEST(AuthTest, NormalizeTrimsAndFillsTheDefaultVariables) {
  Auth raw;
  raw.sign_in = RequestID(" login ");
  raw.refresh = RequestID("\trenew ");
  raw.token_path = " data.token ";
  raw.refresh_variable = "kept only with a refresh path";
  raw.expires_path = " data.exp ";
  Auth auth = Normalize(raw);
  EXPECT_EQ(auth.sign_in, "login");
  EXPECT_EQ(auth.refresh, "renew");
  EXPECT_EQ(auth.token_path, "data.token");
  EXPECT_EQ(auth.token_variable, "token");
  EXPECT_EQ(auth.refresh_variable, "");
  EXPECT_EQ(auth.expires_path, "data.exp");

  raw.refresh_path = "data.refresh";
  raw.refresh_variable = " ";
  EXPECT_EQ(Normalize(raw).refresh_variable, "refreshToken");
  raw.refresh_variable = " mine ";
  EXPECT_EQ(Normalize(raw).refresh_variable, "mine");
}

TEST(AuthTest, RequestIDsAndCaptures) {
  Auth auth = Normalize(SignInOnly());
  EXPECT_EQ(RequestIDs(auth), std::vector<RequestID>{RequestID("login")});
  auto rules = Captures(auth);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_TRUE(rules[0].enabled);
  EXPECT_TRUE(rules[0].secret);
  EXPECT_FALSE(rules[0].environment);
  EXPECT_EQ(rules[0].source, "body");
  EXPECT_EQ(rules[0].path, "data.access_token");
  EXPECT_EQ(rules[0].variable, "token");

  auth.refresh = RequestID("renew");
  auth.refresh_path = "data.refresh_token";
  auth = Normalize(auth);
  EXPECT_EQ(RequestIDs(auth), (std::vector<RequestID>{RequestID("login"), RequestID("renew")}));
  rules = Captures(auth);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[1].path, "data.refresh_token");
  EXPECT_EQ(rules[1].variable, "refreshToken");
  EXPECT_TRUE(rules[1].secret);
}

TEST(AuthTest, CanRefreshNeedsARequestATokenAndTheRefreshValueItReads) {
  Token with_refresh{"t", "r", {}, {}, {}};
  Token without_refresh{"t", "", {}, {}, {}};
  Token empty{};
  Auth no_request = Normalize(SignInOnly());
  Auth by_token = no_request;
  by_token.refresh = RequestID("renew");
  Auth by_refresh = by_token;
  by_refresh.refresh_path = "refresh";
  by_refresh = Normalize(by_refresh);

  EXPECT_FALSE(CanRefresh(no_request, with_refresh));
  EXPECT_FALSE(CanRefresh(by_token, empty));
  EXPECT_TRUE(CanRefresh(by_token, without_refresh));
  EXPECT_FALSE(CanRefresh(by_refresh, without_refresh));
  EXPECT_TRUE(CanRefresh(by_refresh, with_refresh));
}

TEST(AuthTest, FingerprintJoinsTheSevenFieldsWithUnitSeparators) {
  Auth auth = Normalize(SignInOnly());
  EXPECT_EQ(Fingerprint(auth),
            "login\x1f\x1f"
            "data.access_token\x1ftoken\x1f\x1f\x1f");
  Auth with_expiry = auth;
  with_expiry.expires_path = "exp";
  EXPECT_NE(Fingerprint(with_expiry), Fingerprint(auth));
  EXPECT_TRUE(Fingerprint(with_expiry)
                  .ends_with("\x1f"
                             "exp"));
}

TEST(AuthTest, UsableKeepsAMarginBeforeTheExpiry) {
  base::Time obtained = At("2024-05-01T12:00:00Z");
  struct Case {
    std::string_view expires;
    std::string_view last_usable;  // the token is not usable at or after this + 1 ns
  } cases[] = {
      {"2024-05-01T12:01:40Z", "2024-05-01T12:00:50Z"},  // 100 s: margin 50 s
      {"2024-05-01T13:00:00Z", "2024-05-01T12:59:00Z"},  // margin 60 s
      {"2024-05-01T12:02:00Z", "2024-05-01T12:01:00Z"},  // 120 s: margin 60 s
  };
  for (const Case& c : cases) {
    Token token{"t", "", At(c.expires), obtained, ""};
    base::Time edge = At(c.last_usable);
    EXPECT_TRUE(token.Usable(edge - 1ns)) << c.expires;
    EXPECT_FALSE(token.Usable(edge)) << c.expires;
  }
  Token expired_at_once{"t", "", obtained, obtained, ""};  // lifetime 0: margin 60 s
  EXPECT_FALSE(expired_at_once.Usable(obtained));
  EXPECT_FALSE(expired_at_once.Usable(obtained - 60s));
  EXPECT_TRUE(expired_at_once.Usable(obtained - 60s - 1ns));
  Token no_expiry{"t", "", {}, obtained, ""};
  EXPECT_TRUE(no_expiry.Usable(obtained + 24h * 3650));
  EXPECT_FALSE(Token{}.Usable(obtained));
  Token far{"t", "", base::Time::max(), base::Time::min(), ""};  // too long to measure
  EXPECT_TRUE(far.Usable(obtained));
}

TEST(AuthTest, ExpiryOfReadsSecondsUnixTimesAndInstants) {
  base::Time now = At("2024-05-01T12:00:00Z");
  struct Case {
    std::string_view text;
    base::Time expiry;
  } cases[] = {
      {"3600", now + 1h},
      {" 1.5 ", now + 1500ms},
      {"999999999", now + 999999999s},
      {"1000000000", At("2001-09-09T01:46:40Z")},
      {"1000000000.9", At("2001-09-09T01:46:40Z")},
      {"1000000000000", At("2001-09-09T01:46:40Z")},
      {"1700000000123.7", base::FromUnixMillis(1700000000123)},
      {"1e3", now + 1000s},
      {"+60", now + 60s},
      {"999999999999", base::Time::max()},  // Unix seconds past the range of the clock
      {"2024-05-01T15:30:00.25+02:00", At("2024-05-01T13:30:00.25Z")},
      {"2024-05-01T13:30:00Z", At("2024-05-01T13:30:00Z")},
      {"0", {}},
      {"-5", {}},
      {"", {}},
      {"soon", {}},
      {"1,5", {}},
      {"0x10", {}},
      {"inf", {}},
      {"nan", {}},
      {"1e400", {}},
      {"2024-05-01", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpiryOf(c.text, now), c.expiry) << c.text;
  }
}

}  // namespace
}  // namespace dravo::chain
