#include "platform/storage/vault/problems.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "l10n/lang.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/files.h"
#include "testing/temp_dir.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;

struct Server {
  int port = 0;
  std::string name;
  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("port", &Server::port),
                      base::json::Member("name", &Server::name)};
  }
};

std::string ReasonOf(std::string_view bytes) {
  Server s;
  auto r = DecodeJSON("/w/server.json", bytes, s);
  EXPECT_FALSE(r.has_value()) << bytes;
  return r ? std::string() : FileReason(r.error());
}

TEST(ProblemsTest, ReasonsForUnreadableJson) {
  l10n::Set("en");
  struct Case {
    const char* bytes;
    const char* reason;
  } cases[] = {
      {"  \n \n", "the file is empty"},
      {"{", "JSON ends too early: closing brackets or quotes are missing"},
      {"{\n  \"name\": \"a\",\n  x\n}", "JSON error at line 3, column 3"},
      {"{\n  \"name\": \"a\",\n  \"жжж\" x\n}", "JSON error at line 3, column 9"},
      {"{\n  \"name\": \"a\",\n  \"abc\" x\n}", "JSON error at line 3, column 9"},
      {"{\"port\": \"80\"}", "field “port” expects a number"},
      {"[1, 2]", "a JSON object is expected"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReasonOf(c.bytes), c.reason) << c.bytes;
  Server s;
  auto r = DecodeJSON("/w/server.json", "{", s);
  EXPECT_EQ(
      r.error().Message(),
      "couldn’t parse server.json: JSON ends too early: closing brackets or quotes are missing");
  ASSERT_NE(r.error().Cause(), nullptr);
  EXPECT_NE(r.error().Cause()->Find<base::json::Error>(), nullptr);
}

TEST(ProblemsTest, ReasonsForUnreadableFiles) {
  const dravo::testing::TempDir temp("dravo-problems");
  const fs::path& dir = temp.path();
  {
    std::ofstream big(dir / "big.mock.json");
    big.seekp((20 << 20) - 1);
    big.put('x');
  }
  auto big = safefs::ReadFile(dir / "big.mock.json", safefs::kWorkspaceFileLimit);
  EXPECT_EQ(FileReason(big.error()), "the file is larger than 16 MB");
  fs::create_symlink(dir / "big.mock.json", dir / "link.mock.json");
  EXPECT_EQ(FileReason(safefs::ReadFile(dir / "link.mock.json", 10).error()),
            "a symbolic link instead of a file");
  fs::create_directory(dir / "d.mock.json");
  EXPECT_EQ(FileReason(safefs::ReadFile(dir / "d.mock.json", 10).error()),
            "this isn’t a regular file");
  { std::ofstream(dir / "empty.mock.json") << ""; }
  Server s;
  auto empty = ReadJSON(dir / "empty.mock.json", s);
  Problem p = RejectedRule("mock", dir / "empty.mock.json", empty.error());
  EXPECT_EQ(p.message, "mock skipped: the file is empty");
  EXPECT_EQ(p.path, (dir / "empty.mock.json").string());
  if (geteuid() != 0) {
    { std::ofstream(dir / "secret.json") << "{}"; }
    chmod((dir / "secret.json").c_str(), 0);
    EXPECT_EQ(FileReason(safefs::ReadFile(dir / "secret.json", 10).error()),
              "no permission to read the file");
  }
}

TEST(ProblemsTest, SortKeepsTheScanOrderPerFile) {
  std::vector<Problem> problems = {
      {"b", "1", "", false}, {"a", "2", "", false}, {"b", "3", "", false}};
  SortProblems(problems);
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0].message, "2");
  EXPECT_EQ(problems[1].message, "1");
  EXPECT_EQ(problems[2].message, "3");
}

}  // namespace
}  // namespace dravo::vault
