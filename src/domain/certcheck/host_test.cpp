#include "domain/certcheck/host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "domain/certcheck/errors.h"
#include "domain/certcheck/set.h"

namespace dravo::certcheck {
namespace {

// One entry of testdata/hosts.json, the host texts the editor's own tests read too.
struct HostCase {
  std::string note;
  std::string input;
  int input_port = 0;
  bool dropped = false;
  std::string host;  // empty: not checked
  int port = 0;      // 0: not checked
  std::string error;
  std::string display;
  std::string address;
  std::string ascii;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("note", &HostCase::note),
                      Member("input", &HostCase::input),
                      Member("inputPort", &HostCase::input_port),
                      Member("dropped", &HostCase::dropped),
                      Member("host", &HostCase::host),
                      Member("port", &HostCase::port),
                      Member("error", &HostCase::error),
                      Member("display", &HostCase::display),
                      Member("address", &HostCase::address),
                      Member("ascii", &HostCase::ascii)};
  }
};

struct HostCases {
  std::vector<HostCase> hosts;
  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("hosts", &HostCases::hosts)};
  }
};

std::vector<HostCase> Fixture() {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/src/domain/certcheck/testdata/hosts.json");
  std::stringstream text;
  text << in.rdbuf();
  HostCases cases;
  EXPECT_TRUE(base::json::Unmarshal(text.str(), cases).has_value()) << "hosts.json does not decode";
  EXPECT_FALSE(cases.hosts.empty());
  return cases.hosts;
}

std::string ErrorName(const l10n::Result<void>& r) {
  if (r) return "";
  if (r.error().Is(kHostInvalid)) return "host-invalid";
  if (r.error().Is(kPortInvalid)) return "port-invalid";
  return r.error().Key();
}

TEST(HostTest, FixtureCases) {
  for (const HostCase& c : Fixture()) {
    SCOPED_TRACE(c.note + ": " + c.input);
    const Host h = Normalize(Host{.host = c.input, .port = c.input_port, .purpose = {}});
    if (c.dropped) {
      EXPECT_EQ(h.host, "");
      continue;
    }
    if (!c.host.empty()) {
      EXPECT_EQ(h.host, c.host);
    }
    if (c.port != 0) {
      EXPECT_EQ(h.port, c.port);
    }
    EXPECT_EQ(ErrorName(Validate(h)), c.error);
    if (!c.display.empty()) {
      EXPECT_EQ(Display(h), c.display);
    }
    if (!c.address.empty()) {
      EXPECT_EQ(Address(h), c.address);
    }
    if (!c.ascii.empty()) {
      EXPECT_EQ(ASCII(h), c.ascii);
    }
  }
}

TEST(HostTest, PurposeTrimmedAndPortKeptWithoutSplit) {
  const Host h = Normalize(Host{.host = " a.test ", .port = 8443, .purpose = "  payments  "});
  EXPECT_EQ(h.host, "a.test");
  EXPECT_EQ(h.port, 8443);
  EXPECT_EQ(h.purpose, "payments");
  EXPECT_EQ(Display(h), "a.test:8443");
  // A port of 0 is the default when addresses are compared.
  EXPECT_EQ(Address(Host{.host = "a.test", .port = 0, .purpose = {}}), "a.test:443");
}

TEST(HostTest, SetKeepsFirstOfEqualAddresses) {
  Set set;
  set.hosts = {{"a.test", 0, "first"},
               {"A.test:443", 0, {}},
               {"https://a.test/status", 0, {}},
               {"   ", 0, {}},
               {"a.test:8443", 0, {}}};
  const Set normal = Normalize(set);
  ASSERT_EQ(normal.hosts.size(), 2u);
  EXPECT_EQ(normal.hosts[0], (Host{"a.test", 443, "first"}));
  EXPECT_EQ(normal.hosts[1], (Host{"a.test", 8443, {}}));
}

}  // namespace
}  // namespace dravo::certcheck
