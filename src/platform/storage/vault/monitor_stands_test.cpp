#include <gtest/gtest.h>

#include "domain/uptime/errors.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/monitor_store.h"
#include "platform/storage/vault/store_test_support.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;
using testing::Shell;
using testing::TempFolder;
using uptime::FolderFile;
using uptime::Stand;

const base::Context kCtx;

class FolderStandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"a/b/c/d", "x"}) fs::create_directories(root_ / folder);
  }
  fs::path File(const std::string& folder) const { return root_ / folder / "folder.json"; }
  void Write(const std::string& folder, const std::string& text) {
    TempFolder::Write(root_, folder + "/folder.json", text);
  }
  // The first 24 hex digits of sha256sum over the file.
  std::string Sha(const std::string& folder) {
    auto [out, ok] = Shell("sha256sum < " + testing::Quoted(File(folder)) + " | cut -c1-24");
    EXPECT_TRUE(ok) << out;
    return testing::Trimmed(out);
  }

  TempFolder tmp_{"stands"};
  fs::path root_ = tmp_.path() / "monitors" / "uptime";
  Monitors store_{root_};
};

TEST_F(FolderStandsTest, BrokenFilesNameTheirFolderAndWhatIsWrong) {
  const std::string six =
      R"({"version":1,"stands":[{"environmentId":"1"},{"environmentId":"2"},{"environmentId":"3"},)"
      R"({"environmentId":"4"},{"environmentId":"5"},{"environmentId":"6"}]})";
  struct Case {
    std::string text;
    const l10n::Error* cause;
    std::string message;
  } cases[] = {
      {six, &uptime::kStandsTooMany,
       "stands of the folder “a”: a folder can have at most 5 stands"},
      {R"({"version":2,"stands":[{"environmentId":"dev"}]})", &uptime::kStandsVersion,
       "stands of the folder “a”: folder settings were saved by a newer version of the app"},
      {R"({"version":1,"stands":[{"environmentId":" dev"},{"environmentId":"dev "}]})",
       &uptime::kStandDuplicate, ""},
      {R"({"version":1,"stands":[{"environmentId":"a~b"}]})", &uptime::kStandEnvironmentReserved,
       ""},
      {R"({"version":1,"stands":[)", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Write("a", c.text);
    // The folder itself and every folder below it fail the same way.
    for (const char* folder : {"a", "a/b/c"}) {
      auto stands = store_.FolderStands(kCtx, folder);
      ASSERT_FALSE(stands);
      EXPECT_EQ(stands.error().Key(), "platform.vault.error.folder-stands-invalid");
      EXPECT_EQ(stands.error().GetArgs().at("folder").Plain(), "a") << folder;
      if (c.cause) {
        EXPECT_TRUE(stands.error().Is(*c.cause)) << stands.error().Message();
      }
      if (!c.message.empty()) {
        EXPECT_EQ(stands.error().Message(), c.message);
      }
    }
    auto own = store_.OwnStands(kCtx, "a");
    EXPECT_TRUE(own.found);
    EXPECT_TRUE(own.error.has_value());
    EXPECT_TRUE(own.stands.empty());
  }
}

TEST_F(FolderStandsTest, FoldersInheritFromTheNearestFolderWithAFile) {
  const std::string padded =
      "{\"version\": 1, \"stands\": [{\"environmentId\": \"  dev \", \"scheduled\": true},\n"
      "  {\"environmentId\": \"prod\"}]}";
  Write("a", padded);
  Write("a/b/c", R"({"version":1,"stands":[]})");
  const std::vector<Stand> a_stands = {{"dev", true}, {"prod", false}};

  auto a = store_.FolderStands(kCtx, "a");
  ASSERT_TRUE(a) << a.error().Message();
  EXPECT_EQ(a->own, a_stands);
  EXPECT_TRUE(a->own_file);
  EXPECT_EQ(a->revision, Sha("a"));
  EXPECT_TRUE(a->inherited.empty());
  EXPECT_EQ(TempFolder::Read(File("a")), padded);  // reading never rewrites

  auto b = store_.FolderStands(kCtx, "a/b");
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_FALSE(b->own_file);
  EXPECT_TRUE(b->own.empty());
  EXPECT_TRUE(b->revision.empty());
  EXPECT_EQ(b->inherited, a_stands);
  EXPECT_EQ(b->from, "a");
  EXPECT_EQ(b->Effective(), a_stands);

  // An empty list written by hand counts as a file and stops inheritance below it.
  auto d = store_.FolderStands(kCtx, "a/b/c/d");
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_TRUE(d->inherited.empty());
  EXPECT_EQ(d->from, "a/b/c");
  auto c = store_.FolderStands(kCtx, "a/b/c");
  EXPECT_TRUE(c->own_file);
  EXPECT_EQ(c->from, "a");  // what it would inherit without its file
  EXPECT_TRUE(c->Effective().empty());

  // The store is a stands book's source.
  uptime::StandsBook book(store_.Stands(kCtx));
  EXPECT_EQ(book.Of("a/b"), a_stands);
  EXPECT_TRUE(book.Of("a/b/c/d").empty());
  auto root = store_.OwnStands(kCtx, "");
  EXPECT_FALSE(root.found);
  EXPECT_FALSE(root.error);

  struct Bad {
    std::string folder;
    const l10n::Error& error;
  } bad[] = {{"", uptime::kOutsideRoot},
             {"a/../..", uptime::kOutsideRoot},
             {"a/..", uptime::kOutsideRoot},
             {"nope", uptime::kFolderNotFound}};
  for (const Bad& x : bad) {
    auto r = store_.FolderStands(kCtx, x.folder);
    ASSERT_FALSE(r) << x.folder;
    EXPECT_TRUE(r.error().Is(x.error)) << x.folder << ": " << r.error().Message();
    EXPECT_TRUE(store_.SaveFolderStands(kCtx, x.folder, {}, "", true).error().Is(x.error));
  }
  EXPECT_TRUE(store_.OwnStands(kCtx, "../x").error->Is(uptime::kOutsideRoot));
}

TEST_F(FolderStandsTest, SavesAreCheckedAgainstTheRevisionSeen) {
  const FolderFile two{.version = 0, .stands = {{" dev ", true}, {"prod", false}}};
  // No file yet: the editor saw none.
  auto saved = store_.SaveFolderStands(kCtx, "a", two, "", false);
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_EQ(TempFolder::Read(File("a")),
            "{\n  \"version\": 1,\n  \"stands\": [\n    {\n      \"environmentId\": \"dev\",\n"
            "      \"scheduled\": true\n    },\n    {\n      \"environmentId\": \"prod\",\n"
            "      \"scheduled\": false\n    }\n  ]\n}\n");
  EXPECT_EQ(saved->revision, Sha("a"));
  EXPECT_EQ(testing::Stat(File("a"), "%a"), "644");

  const FolderFile one{.version = 1, .stands = {{"stage", true}}};
  struct Case {
    std::string what;
    std::string revision;
    FolderFile file;
    bool overwrite;
    bool ok;
  } cases[] = {
      {"no revision over a file", "", one, false, false},
      {"a stale revision", "000000000000000000000000", one, false, false},
      {"a stale revision, the same bytes", "stale", two, false, true},
      {"no revision, overwriting", "", two, true, true},
  };
  for (const Case& c : cases) {
    auto r = store_.SaveFolderStands(kCtx, "a", c.file, c.revision, c.overwrite);
    EXPECT_EQ(r.has_value(), c.ok) << c.what;
    if (!c.ok && !r) {
      EXPECT_TRUE(r.error().Is(kFolderStandsChanged)) << c.what;
    }
  }
  auto current = store_.FolderStands(kCtx, "a");
  auto changed = store_.SaveFolderStands(kCtx, "a", one, current->revision, false);
  ASSERT_TRUE(changed) << changed.error().Message();
  EXPECT_EQ(changed->own, one.stands);

  // An empty list removes the file; the folder then shows what it inherits.
  ASSERT_TRUE(store_.SaveFolderStands(kCtx, "x", two, "", false));
  fs::create_directories(root_ / "x" / "y");
  ASSERT_TRUE(store_.SaveFolderStands(kCtx, "x/y", one, "", false));
  auto y = store_.FolderStands(kCtx, "x/y");
  auto emptied = store_.SaveFolderStands(kCtx, "x/y", {}, y->revision, false);
  ASSERT_TRUE(emptied) << emptied.error().Message();
  EXPECT_FALSE(fs::exists(File("x/y")));
  EXPECT_FALSE(emptied->own_file);
  EXPECT_TRUE(emptied->own.empty());
  EXPECT_TRUE(emptied->revision.empty());
  EXPECT_EQ(emptied->from, "x");
  EXPECT_EQ(emptied->inherited.size(), 2u);
  // Without a file an empty list succeeds whatever the revision.
  EXPECT_TRUE(store_.SaveFolderStands(kCtx, "x/y", {}, "anything", false));

  // Invalid stands are refused before anything is looked at.
  FolderFile six;
  for (int i = 0; i < 6; ++i) six.stands.push_back({"e" + std::to_string(i), true});
  auto refused = store_.SaveFolderStands(kCtx, "nope", six, "", true);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(uptime::kStandsTooMany));
}

}  // namespace
}  // namespace dravo::vault
