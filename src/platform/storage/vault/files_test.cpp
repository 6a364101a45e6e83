#include "platform/storage/vault/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>

#include "domain/apiclient/errors.h"
#include "l10n/lang.h"
#include "testing/temp_dir.h"

namespace dravo::vault {
namespace {

struct Request {
  std::string name;
  std::string url;
  std::vector<std::string> tags;
  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("name", &Request::name),
                      base::json::Member("url", &Request::url, base::json::kOmitEmpty),
                      base::json::Member("tags", &Request::tags, base::json::kOmitEmpty)};
  }
};

class FilesTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-vault"};
  void SetUp() override {
    l10n::Set("en");
    root_ = temp_.path();
  }
  fs::path root_;
};

TEST(SlugTest, Names) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  Get /users?id=1  ", "Get -users-id-1"},
      {"...", "untitled"},
      {"", "untitled"},
      {"aux", "aux_"},
      {"Com3.json", "Com3.json_"},
      {"console", "console"},
      {"a\tb", "a-b"},
      {"a\u00a0b", "a-b"},
      {"Войти  в   систему", "Войти в систему"},
      {"-.name (copy).-", "name (copy)"},
      {std::string(100, 'a'), std::string(80, 'a')},
      {"{id} users", "id- users"},
  };
  for (const auto& c : cases) EXPECT_EQ(Slugify(c.in), c.out) << c.in;
  EXPECT_EQ(SlugifyTemplate("{id} users"), "{id} users");
  EXPECT_TRUE(IsReservedWindowsName("nul"));
  EXPECT_TRUE(IsReservedWindowsName("lpt1.backup"));
  EXPECT_FALSE(IsReservedWindowsName("lpt10"));
}

TEST_F(FilesTest, UniquePathCountsUp) {
  auto first = UniquePath(root_, "Login", ".request.json");
  EXPECT_EQ(*first, root_ / "Login.request.json");
  std::ofstream(root_ / "Login.request.json") << "{}";
  EXPECT_EQ(*UniquePath(root_, "Login", ".request.json"), root_ / "Login 2.request.json");
  EXPECT_EQ(
      *UniquePath(root_, "Login", ".request.json", FreeOrCurrent(root_ / "Login.request.json")),
      root_ / "Login.request.json");
  auto none = UniquePath(root_, "Login", ".request.json", [](const fs::path&) { return false; });
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().Is(kTooManyNames));
  EXPECT_EQ(none.error().Message(),
            "couldn’t find a free name: too many files with the same name: “Login”");
}

TEST_F(FilesTest, WithinKeepsPathsBelowTheRoot) {
  EXPECT_EQ(*Within(root_, ""), root_);
  EXPECT_EQ(*Within(root_, "/a"), root_ / "a");
  EXPECT_EQ(*Within(root_, " a\\b "), root_ / "a" / "b");
  auto climb = Within(root_, "a/../b");
  ASSERT_FALSE(climb.has_value());
  EXPECT_EQ(climb.error(), apiclient::kOutsideRoot);
  EXPECT_EQ(Within(root_, "..\\x").error(), apiclient::kOutsideRoot);
  fs::create_directory(root_ / "real");
  fs::create_symlink(root_ / "real", root_ / "link");
  EXPECT_TRUE(Within(root_, "link/x").error().Is(safefs::kSymbolicLink));
  EXPECT_EQ(RelativeTo(root_, root_), "");
  EXPECT_EQ(RelativeTo(root_, root_ / "a" / "b.json"), "a/b.json");
}

TEST_F(FilesTest, JsonFilesAndRevisions) {
  Request r{"Login", "", {"a"}};
  fs::path p = root_ / "nested" / "Login.request.json";
  auto rev = WriteRevised(p, r);
  ASSERT_TRUE(rev.has_value()) << rev.error().Message();
  EXPECT_EQ(rev->size(), 24u);
  std::ifstream in(p);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(bytes, "{\n  \"name\": \"Login\",\n  \"tags\": [\n    \"a\"\n  ]\n}\n");
  EXPECT_EQ(safefs::Lstat(p)->mode & 0777, 0644u);
  EXPECT_EQ(safefs::Lstat(root_ / "nested")->mode & 0777, 0755u);
  EXPECT_EQ(RevisionOf(bytes), *rev);
  EXPECT_EQ(RevisionOf(""), "e3b0c44298fc1c149afbf4c8");
  Request back;
  EXPECT_EQ(*ReadRevised(p, back), *rev);
  EXPECT_EQ(back.name, "Login");
  EXPECT_FALSE(WriteNewJSON(p, r).has_value());

  const l10n::Error conflict = l10n::Error::Sentinel("platform.vault.error.rename");
  EXPECT_TRUE(EnsureRevision(p, *rev, Request{"Other", "", {}}, conflict).has_value());
  // The same change already on disk passes with a stale revision.
  EXPECT_TRUE(EnsureRevision(p, "stale", r, conflict).has_value());
  auto changed = EnsureRevision(p, "stale", Request{"Other", "", {}}, conflict);
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error(), conflict);
  EXPECT_TRUE(l10n::IsNotExist(EnsureRevision(root_ / "gone.json", *rev, r, conflict).error()));
}

TEST_F(FilesTest, SweepRemovesOnlyStaleStagingFolders) {
  base::Time now = base::Now();
  auto make = [&](const std::string& name, std::chrono::minutes age) {
    fs::create_directories(root_ / name / "inner");
    auto t =
        std::chrono::duration_cast<std::chrono::seconds>((now - age).time_since_epoch()).count();
    struct utimbuf times {
      static_cast<time_t>(t), static_cast<time_t>(t)
    };
    utime((root_ / name).c_str(), &times);
  };
  make(".import-young", std::chrono::minutes{59});
  make(".import-old", std::chrono::minutes{61});
  make(".duplicate-old", std::chrono::minutes{61});
  make("keep-old", std::chrono::minutes{61});
  SweepStaleImports(root_, now, {".import-"});
  EXPECT_TRUE(fs::exists(root_ / ".import-young"));
  EXPECT_FALSE(fs::exists(root_ / ".import-old"));
  EXPECT_TRUE(fs::exists(root_ / ".duplicate-old"));
  EXPECT_TRUE(fs::exists(root_ / "keep-old"));
}

}  // namespace
}  // namespace dravo::vault
