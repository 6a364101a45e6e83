#include "app/mocks/naming.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/utf8.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

TEST(NamingTest, TargetsAndNames) {
  EXPECT_EQ(SplitQuery("?a=1").path, "/");
  EXPECT_EQ(SplitQuery("?a=1").query, "a=1");
  EXPECT_EQ(SplitQuery("").path, "/");
  EXPECT_EQ(SplitQuery("").query, "");
  EXPECT_EQ(SplitQuery("/p?x=1?y").query, "x=1?y");
  EXPECT_EQ(PathSegments("//a//b/?q"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(PathSegments("/").empty());
  EXPECT_EQ(RequestName("GET", "/"), "GET /");
  EXPECT_EQ(RequestName("post", "/api/users/?page=2"), "post users");
  std::string long_name = RequestName("GET", "/" + std::string(200, 'x') + "ж");
  EXPECT_EQ(long_name.size(), 120u);
  std::string letters;
  for (int i = 0; i < 200; ++i) letters += "ж";
  std::string cyr = RequestName("GET", "/" + letters);
  EXPECT_EQ(base::utf8::Count(cyr), 120u);
  EXPECT_TRUE(base::utf8::Valid(cyr));
}

TEST(NamingTest, MockPatterns) {
  traffic::Endpoint e;
  e.path = "/users/42/orders/7";
  e.endpoint_template = "/users/{id}/orders/{id}";
  EXPECT_TRUE(IsTemplated(e));
  EXPECT_EQ(MockPattern(e), "/users/*/orders/*");
  e.endpoint_template = "/files/x{id}";
  EXPECT_EQ(MockPattern(e), "/files/x{id}");
  e.endpoint_template.clear();
  e.path = "/plain";
  EXPECT_FALSE(IsTemplated(e));
  EXPECT_EQ(MockPattern(e), "/plain");
}

TEST(NamingTest, BackFillRunsInBatches) {
  namespace fs = std::filesystem;
  const dravo::testing::TempDir temp("dravo-naming");
  const fs::path& dir = temp.path();
  auto logger = logging::Logger::New(dir, logging::kInfo, false);
  ASSERT_TRUE(logger.has_value());
  std::vector<int> answers = {500, 0};
  std::size_t calls = 0;
  FillPathTemplates(base::Context(), *logger,
                    [&](const base::Context&, int limit) -> l10n::Result<int> {
                      EXPECT_EQ(limit, 500);
                      return answers[calls++];
                    });
  EXPECT_EQ(calls, 2u);
  (void)logger->Close();
  std::string text;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path());
    text.append(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(text.find("\"msg\":\"filled path templates of old exchanges\",\"count\":500"),
            std::string::npos)
      << text;
  // Cancelled during the pause: no summary, no further batch.
  std::stop_source stop;
  stop.request_stop();
  calls = 0;
  FillPathTemplates(base::Context(stop.get_token()), logging::Logger(),
                    [&](const base::Context&, int) -> l10n::Result<int> {
                      ++calls;
                      return 500;
                    });
  EXPECT_EQ(calls, 1u);
}

}  // namespace
}  // namespace dravo::app
