#include "domain/uptime/verdict.h"

#include <gtest/gtest.h>

#include "l10n/lang.h"

namespace dravo::uptime {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;

const base::Time kAt = base::FromUnixMillis(1'700'000'000'000);

Monitor Conditions(std::vector<Assertion> assertions) {
  Monitor m;
  m.assertions = std::move(assertions);
  return m;
}

Observation Response(int status) {
  Observation o;
  o.at = kAt;
  o.status_code = status;
  o.body = "ok";
  return o;
}

TEST(VerdictTest, TransportFailureIsDownWithItsCauseWhateverTheConditions) {
  Monitor m = Conditions({{"body", "", "notContains", "never"}});
  Observation o;
  o.failure = l10n::Phrase::Literal("lookup failed");
  o.cause = "dns";
  Verdict v = Evaluate(m, o);
  EXPECT_EQ(v.status, "down");
  EXPECT_EQ(v.cause, "dns");
  EXPECT_EQ(v.message.text(), "lookup failed");
  o.cause.clear();
  EXPECT_EQ(Evaluate(m, o).cause, "unknown");
}

TEST(VerdictTest, TheFirstFailingConditionDecidesTheCause) {
  struct Case {
    Assertion assertion;
    int status;
    std::string_view cause;
  } cases[] = {
      {{"status", "", "", "200-299"}, 503, "server-error"},
      {{"status", "", "", "200-299"}, 404, "client-error"},
      {{"status", "", "", "200-299"}, 302, "condition"},
      {{"body", "", "contains", "missing"}, 500, "condition"},
  };
  for (const Case& c : cases) {
    Monitor m = Conditions({c.assertion, {"kind", "", "", ""}});
    Verdict v = Evaluate(m, Response(c.status));
    EXPECT_EQ(v.status, "down") << c.status;
    EXPECT_EQ(v.cause, c.cause) << c.status;
    EXPECT_EQ(v.remarks, Remarks{});
  }
  Verdict v = Evaluate(Conditions({{"status", "", "", "200-299"}}), Response(503));
  l10n::Set("en");
  EXPECT_EQ(v.message.String(), "status code 503, expected 200–299");
}

TEST(VerdictTest, SlowAndNearExpiryDegradeAPass) {
  l10n::Set("en");
  Monitor m;
  m.slow_ms = 500;
  m.certificate_days = 30;
  Observation o = Response(200);
  o.timing.total = milliseconds(500);
  Verdict v = Evaluate(m, o);
  EXPECT_EQ(v.status, "up");
  EXPECT_TRUE(v.message.IsZero());

  o.timing.total = milliseconds(501) + std::chrono::microseconds(900);
  v = Evaluate(m, o);
  EXPECT_EQ(v.status, "degraded");
  EXPECT_EQ(v.remarks, kRemarkSlow);
  EXPECT_EQ(v.message.String(), "response took 501 ms, longer than 500 ms");

  struct Case {
    base::Time::duration left;
    std::string_view en, ru;
  } cases[] = {
      {hours(24 * 29 + 23), "server certificate expires in 29 days",
       "сертификат сервера истекает через 29 дней"},
      {hours(24 + 1), "server certificate expires in 1 day",
       "сертификат сервера истекает через 1 день"},
      {hours(10), "server certificate expires in 0 days",
       "сертификат сервера истекает через 0 дней"},
      {std::chrono::seconds(0), "server certificate has expired",
       "срок действия сертификата сервера истёк"},
      {-hours(5), "server certificate has expired", "срок действия сертификата сервера истёк"},
  };
  for (const Case& c : cases) {
    o.certificate_expires = kAt + c.left;
    v = Evaluate(m, o);
    EXPECT_EQ(v.status, "degraded");
    EXPECT_EQ(v.remarks, kRemarkSlow | kRemarkCertificate);
    l10n::Set("en");
    EXPECT_EQ(v.message.String(), c.en);
    l10n::Set("ru");
    EXPECT_EQ(v.message.String(), c.ru);
  }
  l10n::Set("en");
  o.timing.total = milliseconds(10);
  o.certificate_expires = kAt + hours(24 * 30);
  EXPECT_EQ(Evaluate(m, o).status, "up");
  o.certificate_expires = {};
  EXPECT_EQ(Evaluate(m, o).status, "up");
}

TEST(VerdictTest, TrackerToleratesRetriesAndDatesDownFromTheFirstFailure) {
  Verdict down{"down", l10n::Phrase::Literal("boom"), "timeout", {}};
  Verdict up{"up", {}, {}, {}};
  struct Step {
    const Verdict* verdict;
    std::string_view status;
    std::string_view transition;
    int failures;
    int since;  // minutes after kAt
  } steps[] = {
      {&up, "up", "", 0, 0},           {&down, "pending", "", 1, 1}, {&down, "pending", "", 2, 1},
      {&down, "down", "failed", 3, 1}, {&down, "down", "", 4, 1},    {&up, "up", "recovered", 0, 5},
      {&down, "pending", "", 1, 6},    {&up, "up", "", 0, 7},
  };
  Tracker t;
  int minute = 0;
  for (const Step& s : steps) {
    auto [next, transition] = t.Apply(*s.verdict, 2, kAt + minutes(minute));
    EXPECT_EQ(next.status, s.status) << minute;
    EXPECT_EQ(transition, s.transition) << minute;
    EXPECT_EQ(next.failures, s.failures) << minute;
    EXPECT_EQ(next.since, kAt + minutes(s.since)) << minute;
    EXPECT_TRUE(next.message.Same(s.verdict->message)) << minute;
    t = next;
    ++minute;
  }

  Tracker fresh;
  auto [failed, transition] = fresh.Apply(down, 0, kAt);
  EXPECT_EQ(failed.status, "down");
  EXPECT_EQ(transition, "failed");
  auto [degraded, recovered] = failed.Apply({"degraded", {}, {}, kRemarkSlow}, 0, kAt + hours(1));
  EXPECT_EQ(degraded.status, "degraded");
  EXPECT_EQ(recovered, "recovered");
  EXPECT_EQ(degraded.since, kAt + hours(1));
}

}  // namespace
}  // namespace dravo::uptime
