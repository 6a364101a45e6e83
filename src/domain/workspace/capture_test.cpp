#include "domain/workspace/capture.h"

#include <gtest/gtest.h>

#include "l10n/lang.h"

namespace dravo::workspace {
namespace {

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { l10n::Set("en"); }
};

TEST_F(CaptureTest, IncludeFoldsSpellingsOfOneHost) {
  CaptureRules rules{"include", {"API.Test", "api.test:8443", "https://api.test/v1", "  "}};
  auto normal = rules.Normalize();
  ASSERT_TRUE(normal) << normal.error().Message();
  EXPECT_EQ(normal->hosts, std::vector<std::string>{"api.test"});
}

TEST_F(CaptureTest, Patterns) {
  const std::pair<const char*, const char*> accepted[] = {
      {"*.api.test", "*.api.test"},    {"10.0.0.1", "10.0.0.1"},   {"[::1]:8080", "::1"},
      {"Example.COM.", "example.com"}, {"пример.рф", "пример.рф"}, {"a.test?x=1", "a.test"},
      {"http://[::1]:80/x", "::1"},
  };
  for (const auto& [in, want] : accepted) {
    auto got = NormalizeHostPattern(in);
    ASSERT_TRUE(got) << in << ": " << got.error().Message();
    EXPECT_EQ(*got, want) << in;
  }
  for (const char* bad :
       {"*.10.0.0.1", "my_host.test", "-api.test", "a..test", "*", "https://", "two words", ""}) {
    auto got = NormalizeHostPattern(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().Key(), "domain.workspace.error.capture-pattern");
  }
  EXPECT_TRUE(NormalizeHostPattern("  my_host.test ")
                  .error()
                  .Message()
                  .starts_with("“my_host.test” doesn’t look like a host: enter a domain like"));
}

TEST_F(CaptureTest, RuleErrors) {
  std::vector<std::string> many;
  for (int i = 0; i < 201; ++i) many.push_back("h" + std::to_string(i) + ".test");
  auto Normalized = [](std::string mode, std::vector<std::string> hosts) {
    return CaptureRules{std::move(mode), std::move(hosts)}.Normalize();
  };
  EXPECT_TRUE(Normalized("exclude", many).error().Is(kCaptureTooManyHosts));
  EXPECT_EQ(kCaptureTooManyHosts.Message(), "recording can list at most 200 hosts");
  many.pop_back();
  many.push_back("h0.test");  // a repeat does not count
  EXPECT_TRUE(Normalized("exclude", many));
  EXPECT_TRUE(Normalized("include", {" ", ""}).error().Is(kCaptureIncludeEmpty));
  EXPECT_TRUE(Normalized("Include", {"a.test"}).error().Is(kCaptureMode));
  auto all = Normalized("", {"A.test"});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->mode, "all");
  EXPECT_EQ(all->hosts, std::vector<std::string>{"a.test"});
}

TEST_F(CaptureTest, Intercepts) {
  CaptureRules wildcard{"include", {"*.api.test"}};
  EXPECT_TRUE(wildcard.Intercepts("api.test"));
  EXPECT_TRUE(wildcard.Intercepts("a.b.api.test:443"));
  EXPECT_FALSE(wildcard.Intercepts("badapi.test"));
  EXPECT_FALSE(wildcard.Intercepts(""));
  CaptureRules exclude{"exclude", {"api.test"}};
  EXPECT_FALSE(exclude.Intercepts("API.test:443"));
  EXPECT_TRUE(exclude.Intercepts("other.test"));
  EXPECT_TRUE(InterceptEverything().Intercepts("anything.test"));
  EXPECT_TRUE(CaptureRules{}.Intercepts(""));
}

}  // namespace
}  // namespace dravo::workspace
