/*
 * Pins down which addresses a policy refuses, how a refusal is worded, and how exempt networks and
 * hosts change the outcome. Most tests call Check, HostAllowed or Control directly on literals.
 * The last one dials a real loopback listener through DialContext, with a resolver that answers
 * for the test names, to show that the hook runs on the resolved address. Tests that compare
 * messages set the interface language first, since it is shared by the whole process.
 */
#include "platform/egress/policy.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "l10n/lang.h"
#include "platform/network/system.h"
#include "testing/loopback.h"

namespace dravo::egress {
namespace {

// Dereferences the parse result untested, so callers must pass a valid address literal.
network::Address Ip(std::string_view text) { return *network::Address::Parse(text); }

// The reason a policy gives for an address, or "" when it is allowed.
std::string ReasonOf(const Policy& policy, std::string_view address) {
  auto checked = Check(&policy, Ip(address));
  if (checked) return "";
  const auto* denied = checked.error().Find<DeniedError>();
  // An error without the detail gets its own text, so it cannot be mistaken for an allowed
  // address, which gives "".
  return denied ? denied->reason : "(no detail)";
}

TEST(PolicyTest, DefaultRulesDecideInOrder) {
  Policy policy({}, {});
  // Adding or removing a rule fails here until the count is changed with it.
  EXPECT_EQ(Policy::DefaultRules().size(), 19u);
  struct Case {
    std::string_view address;
    std::string_view reason;
  } cases[] = {
      {"169.254.169.254", kCloudMetadata},
      {"169.254.170.2", kCloudMetadata},
      {"100.100.100.200", kCloudMetadata},
      {"168.63.129.16", kCloudMetadata},
      {"fd00:ec2::254", kCloudMetadata},
      {"0.1.2.3", kUnspecified},
      {"::", kUnspecified},
      {"127.0.0.1", kLoopback},
      {"127.255.0.9", kLoopback},
      {"::1", kLoopback},
      {"10.20.30.40", kPrivate},
      {"172.16.0.1", kPrivate},
      {"172.31.255.255", kPrivate},
      {"192.168.1.20", kPrivate},
      {"100.64.0.1", kPrivate},
      {"100.127.255.255", kPrivate},
      {"fd12:3456::1", kPrivate},
      {"169.254.1.1", kLinkLocal},
      {"fe80::1", kLinkLocal},
      {"fe80::1%eth0", kLinkLocal},
      {"224.0.0.1", kMulticast},
      {"239.255.255.250", kMulticast},
      {"ff02::1", kMulticast},
      {"240.0.0.1", kReserved},
      {"255.255.255.255", kReserved},
      {"::ffff:10.0.0.1", kPrivate},
      {"64:ff9b::a00:1", kPrivate},
      {"2002:a00:1::", kPrivate},
      {"64:ff9b::7f00:1", kLoopback},
      // Allowed.
      {"8.8.8.8", ""},
      {"172.32.0.1", ""},
      {"100.128.0.1", ""},
      {"1.0.0.1", ""},
      {"2001:4860:4860::8888", ""},
      {"::ffff:8.8.8.8", ""},
      {"64:ff9b::808:808", ""},
      {"fec0::1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReasonOf(policy, c.address), c.reason) << c.address;
}

TEST(PolicyTest, ErrorNamesTheAddressAsChecked) {
  l10n::Set("en");
  Policy policy({}, {});
  // An IPv4-mapped address is shown as plain IPv4, while the NAT64 and 6to4 forms keep their IPv6
  // spelling although the embedded address caused the refusal. The zone is not shown.
  struct Case {
    std::string_view address;
    std::string_view message;
  } cases[] = {
      {"::ffff:10.0.0.1", "address denied by server settings: 10.0.0.1 (private network)"},
      {"64:ff9b::a00:1", "address denied by server settings: 64:ff9b::a00:1 (private network)"},
      {"2002:a00:1::", "address denied by server settings: 2002:a00:1:: (private network)"},
      {"fe80::1%eth0", "address denied by server settings: fe80::1 (link-local address)"},
      {"169.254.169.254",
       "address denied by server settings: 169.254.169.254 (cloud metadata service)"},
  };
  for (const auto& c : cases) {
    auto checked = Check(&policy, Ip(c.address));
    ASSERT_FALSE(checked) << c.address;
    EXPECT_EQ(checked.error().Message(), c.message);
  }
  auto phrase = Check(&policy, Ip("127.0.0.1")).error().Find<DeniedError>()->Phrase();
  EXPECT_EQ(phrase.key(), "platform.egress.denied.loopback");
  EXPECT_EQ(phrase.String(), "address denied by server settings: 127.0.0.1 (loopback address)");
  // The phrase made under English is read again after the switch, which shows that its text is
  // worked out on each call to String.
  l10n::Set("ru");
  EXPECT_EQ(phrase.String(),
            "адрес запрещён настройками сервера: 127.0.0.1 (адрес обратной петли)");
  // Puts English back so that later tests do not inherit Russian.
  l10n::Set("en");
}

TEST(PolicyTest, AllowedNetworksWinOverDeniedRanges) {
  Policy policy({*network::Prefix::Parse("10.1.0.0/16"), *network::Prefix::Parse("fd00::/8")}, {});
  EXPECT_EQ(ReasonOf(policy, "10.1.2.3"), "");
  EXPECT_EQ(ReasonOf(policy, "10.2.0.1"), kPrivate);
  EXPECT_EQ(ReasonOf(policy, "64:ff9b::a01:203"), "");  // embeds 10.1.2.3
  EXPECT_EQ(ReasonOf(policy, "::ffff:10.1.0.1"), "");
  EXPECT_EQ(ReasonOf(policy, "fd00:ec2::254"), "");  // the allowed network comes before any rule
}

TEST(PolicyTest, AbsentPolicyAllowsEverything) {
  EXPECT_TRUE(Check(nullptr, Ip("127.0.0.1")));
  EXPECT_TRUE(HostAllowed(nullptr, "localhost"));
  // A null policy returns before any parsing, so even text that is no address passes.
  EXPECT_TRUE(Control(nullptr, "garbage"));
  network::Dialer dialer;
  int calls = 0;
  // Counts its calls, to show that the dialer returned for a null policy still has its own hook.
  dialer.control = [&](std::string_view, std::string_view) -> l10n::Result<void> {
    ++calls;
    return {};
  };
  auto same = Dialer(nullptr, dialer, "localhost");
  // Calling an empty std::function would throw, so the test stops here if the hook was lost.
  ASSERT_TRUE(same.control);
  EXPECT_TRUE(same.control("tcp", "127.0.0.1:80"));
  EXPECT_EQ(calls, 1);
}

TEST(PolicyTest, HostPatterns) {
  // The first pattern covers names at any depth below corp.example but not corp.example itself;
  // the second is an exact name.
  Policy policy({}, {"*.corp.example", "api.example.com"});
  struct Case {
    std::string_view host;
    bool allowed;
  } cases[] = {
      {"API.Internal.CORP.example.", true},
      {"x.corp.example", true},
      {"corp.example", false},
      {"api.example.com", true},
      {"API.EXAMPLE.COM.", true},
      {"www.example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HostAllowed(&policy, c.host), c.allowed) << c.host;
  Policy everything({}, {"*"});
  EXPECT_TRUE(HostAllowed(&everything, "anything.at.all"));
}

TEST(PolicyTest, ControlParsesTheConnectAddress) {
  l10n::Set("en");
  Policy policy({}, {});
  EXPECT_TRUE(Control(&policy, "8.8.8.8:53"));
  EXPECT_FALSE(Control(&policy, "[::1]:80"));
  // The connect hook expects a resolved address, so a host name at this point is an error of its
  // own and not a policy refusal.
  auto bad = Control(&policy, "example.com:80");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("unexpected connection address example.com:80: "))
      << bad.error().Message();
  EXPECT_FALSE(Control(&policy, "10.0.0.1"));  // no port
}

// A listening socket on 127.0.0.1.
class Listener : public dravo::testing::LoopbackListener {
 public:
  std::string port() const { return std::to_string(Port()); }
};

TEST(PolicyTest, GuardedDialRefusesBeforeConnecting) {
  Listener listener;
  auto policy = std::make_shared<const Policy>(std::vector<network::Prefix>{},
                                               std::vector<std::string>{"*.allowed.test"});
  network::Dialer base;
  std::vector<std::string> after_policy;
  // Records each address that reaches the dialer's own hook. It captures by reference, so
  // after_policy must outlive the dial functions made from base.
  base.control = [&](std::string_view, std::string_view address) -> l10n::Result<void> {
    after_policy.emplace_back(address);
    return {};
  };
  base.resolver = [](std::string_view host) -> l10n::Result<std::vector<network::Address>> {
    if (host == "localhost" || host.ends_with(".test")) {
      return std::vector<network::Address>{Ip("127.0.0.1")};
    }
    return network::Resolve(host);
  };

  auto dial = DialContext(policy, base);
  // "localhost" matches no pattern, so the dialer is guarded and the hook refuses the address it
  // resolved to.
  auto refused = dial({}, "tcp", "localhost:" + listener.port());
  ASSERT_FALSE(refused);
  const auto* denied = refused.error().Find<DeniedError>();
  ASSERT_NE(denied, nullptr) << refused.error().Message();
  EXPECT_EQ(denied->reason, kLoopback);
  EXPECT_EQ(denied->address.String(), "127.0.0.1");
  EXPECT_TRUE(after_policy.empty());  // the dialer's own hook runs only after the policy passes

  // The same address is now reached under an exempt name. The policy's hook is not added, and the
  // dialer's own hook runs once.
  auto allowed = dial({}, "tcp", "svc.allowed.test:" + listener.port());
  ASSERT_TRUE(allowed) << allowed.error().Message();
  EXPECT_EQ(after_policy.size(), 1u);

  // Without a policy the loopback literal connects directly.
  auto unguarded = DialContext(nullptr, base)({}, "tcp", "127.0.0.1:" + listener.port());
  EXPECT_TRUE(unguarded) << unguarded.error().Message();
}

}  // namespace
}  // namespace dravo::egress
