#include "platform/storage/vault/cert_sets.h"

#include <gtest/gtest.h>

#include "domain/certcheck/errors.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/store_test_support.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;
using certcheck::Node;
using certcheck::SetID;
using testing::Cp;
using testing::Shell;
using testing::TempFolder;

const base::Context kCtx;

CertSetEntry NewSet(const std::string& id, const std::string& name) {
  CertSetEntry entry;
  entry.id = SetID(id);
  entry.name = name;
  entry.hosts = {{"api.example.test", 0, {}}};
  entry.min_android_api = 24;
  return entry;
}

std::string Sha256(const fs::path& file) {
  auto [out, ok] = Shell("sha256sum " + testing::Quoted(file) + " | cut -c1-64");
  EXPECT_TRUE(ok) << out;
  return testing::Trimmed(out);
}

class CertSetsTest : public ::testing::Test {
 protected:
  CertSets& Store(bool trusted) {
    store_.RepairCopiesWhen([trusted] { return trusted; },
                            [this](const fs::path& p, const l10n::Error& e) {
                              reported_.push_back(p.string() + ": " + e.Message());
                            });
    return store_;
  }
  CertSetEntry Saved(const std::string& id, const std::string& name, std::string_view folder = "") {
    auto saved = store_.Save(kCtx, folder, NewSet(id, name));
    EXPECT_TRUE(saved) << saved.error().Message();
    return saved.value_or(CertSetEntry{});
  }
  fs::path File(const std::string& rel) const { return root_ / rel; }
  std::vector<std::string> Ids() {
    std::vector<std::string> ids;
    auto listed = store_.List(kCtx);
    EXPECT_TRUE(listed) << listed.error().Message();
    for (const auto& e : listed.value_or(std::vector<CertSetEntry>{})) {
      ids.push_back(e.folder + "|" + e.id.String() + "|" + e.name);
    }
    return ids;
  }

  TempFolder dir_{"cert-sets"};
  CertSets store_{dir_.path()};
  fs::path root_ = dir_.path() / "monitors" / "cert-checks";
  std::vector<std::string> reported_;
};

TEST_F(CertSetsTest, MissingFolderListsEmptyAndMakingTouchesNothing) {
  EXPECT_EQ(store_.Root(), root_);
  EXPECT_TRUE(store_.Tree(kCtx).value().empty());
  EXPECT_TRUE(store_.List(kCtx).value().empty());
  EXPECT_TRUE(store_.Get(kCtx, SetID("nope")).error().Is(certcheck::kSetNotFound));
  EXPECT_TRUE(TempFolder::Snapshot(dir_.path()).empty());
}

TEST_F(CertSetsTest, FileFormatNamesAndRevisions) {
  CertSetEntry entry = NewSet("id-1", "Payments API");
  entry.description = "checkout";
  entry.hosts = {{"https://API.example.test/health", 0, "public"}, {"api.example.test:443", 0, {}}};
  entry.schedule = certcheck::Schedule{certcheck::Every("Week"), "7:30", 2};
  auto first = store_.Save(kCtx, "", entry);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(first->folder, "");
  EXPECT_EQ(first->hosts.size(), 1u);
  const fs::path file = File("Payments API.certs.json");
  EXPECT_EQ(TempFolder::Read(file), R"({
  "id": "id-1",
  "name": "Payments API",
  "description": "checkout",
  "hosts": [
    {
      "host": "api.example.test",
      "port": 443,
      "purpose": "public"
    }
  ],
  "minAndroidApi": 24,
  "minIos": "",
  "expiryWarnDays": 90,
  "schedule": {
    "every": "week",
    "at": "07:30",
    "weekday": 2
  }
}
)");
  EXPECT_EQ(first->revision, Sha256(file).substr(0, 24));

  // A second new set of the same name gets the next free file name.
  Saved("id-2", "Payments API");
  EXPECT_TRUE(fs::exists(File("Payments API 2.certs.json")));
  auto got = store_.Get(kCtx, SetID("id-2"));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->name, "Payments API");
  EXPECT_EQ(got->revision, Sha256(File("Payments API 2.certs.json")).substr(0, 24));
  EXPECT_EQ(TempFolder::Read(File("Payments API 2.certs.json")).find("\"schedule\""),
            std::string::npos);
}

TEST_F(CertSetsTest, SaveRefusesFilesChangedMeanwhile) {
  CertSetEntry saved = Saved("id-1", "Shop");
  const fs::path file = File("Shop.certs.json");
  const std::string original = TempFolder::Read(file);

  // Stale revision, same bytes: nothing to lose.
  CertSetEntry same = saved;
  same.revision = "000000000000000000000000";
  auto equal = store_.Save(kCtx, "", same);
  ASSERT_TRUE(equal) << equal.error().Message();
  EXPECT_EQ(equal->revision, saved.revision);

  // Someone else edited the file: the stale edit is refused and the file stays as they left it.
  std::string edited = original;
  edited.replace(edited.find("\"expiryWarnDays\": 90"), 20, "\"expiryWarnDays\": 30");
  TempFolder::Write(root_, "Shop.certs.json", edited);
  CertSetEntry stale = saved;
  stale.expiry_warn_days = 60;
  auto refused = store_.Save(kCtx, "", stale);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kCertificateCheckChanged));
  EXPECT_EQ(TempFolder::Read(file), edited);
  // Unless the new content is already there.
  CertSetEntry agreed = saved;
  agreed.expiry_warn_days = 30;
  EXPECT_TRUE(store_.Save(kCtx, "", agreed));

  auto forced = store_.Overwrite(kCtx, "", stale);
  ASSERT_TRUE(forced) << forced.error().Message();
  EXPECT_NE(TempFolder::Read(file).find("\"expiryWarnDays\": 60"), std::string::npos);
}

TEST_F(CertSetsTest, SavingRenamesInPlaceAndNeverMoves) {
  Saved("id-1", "Shop", "team/web");
  auto current = store_.Get(kCtx, SetID("id-1")).value();
  EXPECT_EQ(current.folder, "team/web");
  current.name = "Shop v2";
  auto renamed = store_.Save(kCtx, "elsewhere", current);
  ASSERT_TRUE(renamed) << renamed.error().Message();
  EXPECT_EQ(renamed->folder, "team/web");
  EXPECT_TRUE(fs::exists(File("team/web/Shop v2.certs.json")));
  EXPECT_FALSE(fs::exists(File("team/web/Shop.certs.json")));
  EXPECT_FALSE(fs::exists(File("elsewhere")));

  // Refused before anything is written.
  CertSetEntry bad = NewSet("id-3", "Bad");
  bad.min_android_api = 0;
  EXPECT_TRUE(store_.Save(kCtx, "", bad).error().Is(certcheck::kNoPlatforms));
  EXPECT_EQ(store_.Save(kCtx, "", NewSet("", "No id")).error().Key(),
            "platform.vault.error.certificate-check-no-id");
  EXPECT_TRUE(store_.Save(kCtx, "../x", NewSet("id-4", "Out")).error().Is(certcheck::kOutsideSets));
  EXPECT_FALSE(fs::exists(File("Bad.certs.json")));

  // A file deleted while it was edited is written again.
  fs::remove(File("team/web/Shop v2.certs.json"));
  auto again = store_.Save(kCtx, "", renamed.value());
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(fs::exists(File("Shop v2.certs.json")));
}

TEST_F(CertSetsTest, HandCopiesGetIdentifiersOfTheirOwn) {
  Saved("id-1", "x", "a");
  fs::create_directories(File("b/c"));
  Cp(File("a/x.certs.json"), File("b/c/x.certs.json"));
  const std::string copy_sum = Sha256(File("b/c/x.certs.json"));

  // Untrusted: the copy's bytes stay, it is known under a derived identifier all the same.
  Store(false);
  const auto first = Ids();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], "a|id-1|x");
  const std::string derived = first[1].substr(first[1].find('|') + 1, 36);
  EXPECT_TRUE(testing::IsVersion5(derived)) << first[1];
  EXPECT_EQ(Sha256(File("b/c/x.certs.json")), copy_sum);
  EXPECT_EQ(Ids(), first);
  auto copy = store_.Get(kCtx, SetID(derived));
  ASSERT_TRUE(copy) << copy.error().Message();
  EXPECT_EQ(copy->folder, "b/c");
  EXPECT_EQ(copy->id.String(), derived);

  // Trusted: the derived identifier goes into the copy, which differs in its "id" line alone.
  Store(true);
  EXPECT_EQ(Ids(), first);
  auto [diff, same] = Shell("diff " + testing::Quoted(File("a/x.certs.json")) + " " +
                            testing::Quoted(File("b/c/x.certs.json")));
  EXPECT_FALSE(same);
  EXPECT_EQ(diff, "2c2\n<   \"id\": \"id-1\",\n---\n>   \"id\": \"" + derived + "\",\n");
  EXPECT_EQ(Ids(), first);
  EXPECT_TRUE(reported_.empty());
}

TEST_F(CertSetsTest, OnlyVisibleReadableSetFilesCount) {
  Saved("id-1", "Kept");
  const std::string body = TempFolder::Read(File("Kept.certs.json"));
  auto with_id = [&](const std::string& id) {
    std::string text = body;
    text.replace(text.find("id-1"), 4, id);
    return text;
  };
  TempFolder::Write(root_, ".hidden.certs.json", with_id("hidden"));
  TempFolder::Write(root_, "notes.json", with_id("notes"));
  TempFolder::Write(root_, ".git/x.certs.json", with_id("git"));
  TempFolder::Write(root_, "broken.certs.json", "{\"id\": \"broken\", ");
  TempFolder::Write(root_, "no-id.certs.json", with_id(""));
  std::string unnamed = with_id("unnamed");
  unnamed.replace(unnamed.find("\"Kept\""), 6, "\"  \"");
  TempFolder::Write(root_, "From file.certs.json", unnamed);
  TempFolder::Write(dir_.path(), "outside/target.certs.json", with_id("linked"));
  fs::create_symlink(dir_.path() / "outside/target.certs.json", File("link.certs.json"));
  fs::create_directory_symlink(dir_.path() / "outside", File("linked-folder"));
  // Larger than any set file may be: refused before it is parsed.
  TempFolder::Write(root_, "huge.certs.json", with_id("huge") + std::string(17 << 20, ' '));

  EXPECT_EQ(Ids(), (std::vector<std::string>{"|unnamed|From file", "|id-1|Kept"}));
  EXPECT_TRUE(store_.Get(kCtx, SetID("broken")).error().Is(certcheck::kSetNotFound));
  EXPECT_TRUE(store_.Get(kCtx, SetID("linked")).error().Is(certcheck::kSetNotFound));
}

TEST_F(CertSetsTest, TreeOfFoldersThenSets) {
  Saved("id-b", "beta");
  Saved("id-a", "Alpha");
  Saved("id-s", "Sub", "Zeta/inner");
  CertSetEntry scheduled = NewSet("id-w", "weekly");
  scheduled.schedule = certcheck::Schedule{certcheck::Every("day"), "09:00", 0};
  ASSERT_TRUE(store_.Save(kCtx, "alpha", scheduled));
  auto tree = store_.Tree(kCtx);
  ASSERT_TRUE(tree) << tree.error().Message();
  std::vector<std::string> top;
  for (const Node& n : *tree) top.push_back(n.kind.String() + ":" + n.name);
  EXPECT_EQ(top,
            (std::vector<std::string>{"folder:alpha", "folder:Zeta", "set:Alpha", "set:beta"}));
  const Node& alpha = (*tree)[0];
  EXPECT_EQ(alpha.id, "folder:alpha");
  EXPECT_EQ(alpha.path, "alpha");
  ASSERT_EQ(alpha.children.size(), 1u);
  EXPECT_EQ(alpha.children[0].id, "id-w");
  EXPECT_EQ(alpha.children[0].path, "alpha");
  EXPECT_EQ(alpha.children[0].hosts, 1);
  EXPECT_EQ(alpha.children[0].schedule, scheduled.schedule);
  ASSERT_EQ((*tree)[1].children.size(), 1u);
  EXPECT_EQ((*tree)[1].children[0].id, "folder:Zeta/inner");
  EXPECT_EQ((*tree)[1].children[0].children[0].id, "id-s");
  // The list walks in file-name order, a folder's sets where the folder stands.
  EXPECT_EQ(Ids(), (std::vector<std::string>{"|id-a|Alpha", "Zeta/inner|id-s|Sub",
                                             "alpha|id-w|weekly", "|id-b|beta"}));
}

TEST_F(CertSetsTest, MovesAndFolders) {
  Saved("id-1", "Shop", "a");
  EXPECT_TRUE(store_.Move(kCtx, SetID("id-1"), "a"));
  EXPECT_TRUE(store_.Move(kCtx, SetID("id-1"), "../x").error().Is(certcheck::kOutsideSets));
  ASSERT_TRUE(store_.Move(kCtx, SetID("id-1"), "a/b"));
  EXPECT_EQ(store_.Get(kCtx, SetID("id-1")).value().folder, "a/b");
  EXPECT_TRUE(store_.Move(kCtx, SetID("gone"), "a").error().Is(certcheck::kSetNotFound));

  fs::create_directories(dir_.path() / "elsewhere");
  fs::create_directory_symlink(dir_.path() / "elsewhere", File("out"));
  const struct {
    std::string_view note;
    l10n::Result<std::string> result;
    const l10n::Error* error;
  } refused[] = {
      {"rename the root", store_.RenameFolder(kCtx, "", "x"), &certcheck::kOutsideSets},
      {"move into itself", store_.MoveFolder(kCtx, "a", "a"), &certcheck::kFolderIntoItself},
      {"move below itself", store_.MoveFolder(kCtx, "a", "a/b"), &certcheck::kFolderIntoItself},
      {"move the root", store_.MoveFolder(kCtx, "", "a"), &certcheck::kOutsideSets},
      {"move to nowhere", store_.MoveFolder(kCtx, "a", "missing"), &certcheck::kFolderNotFound},
      {"rename a missing folder", store_.RenameFolder(kCtx, "missing", "x"),
       &certcheck::kFolderNotFound},
      {"create, long name", store_.CreateFolder(kCtx, "", std::string(121, 'n')),
       &certcheck::kFolderNameLong},
      {"create, climbing out", store_.CreateFolder(kCtx, "../x", "y"), &certcheck::kOutsideSets},
      {"create through a link", store_.CreateFolder(kCtx, "out", "y"), &certcheck::kOutsideSets},
      {"create, taken", store_.CreateFolder(kCtx, "", "a"), &certcheck::kFolderExists},
  };
  for (const auto& c : refused) {
    ASSERT_FALSE(c.result.has_value()) << c.note;
    EXPECT_TRUE(c.result.error().Is(*c.error)) << c.note << ": " << c.result.error().Message();
  }
  EXPECT_TRUE(store_.DeleteFolder(kCtx, "").error().Is(certcheck::kOutsideSets));
  EXPECT_TRUE(store_.Move(kCtx, SetID("id-1"), "out").error().Is(certcheck::kOutsideSets));
  EXPECT_TRUE(fs::is_empty(dir_.path() / "elsewhere"));

  EXPECT_EQ(store_.CreateFolder(kCtx, "", "Team: web").value(), "Team- web");
  EXPECT_EQ(store_.RenameFolder(kCtx, "a", "Renamed").value(), "Renamed");
  EXPECT_EQ(store_.Get(kCtx, SetID("id-1")).value().folder, "Renamed/b");
  EXPECT_EQ(store_.MoveFolder(kCtx, "Renamed/b", "Team- web").value(), "Team- web/b");
  EXPECT_EQ(store_.Get(kCtx, SetID("id-1")).value().folder, "Team- web/b");
  ASSERT_TRUE(store_.DeleteFolder(kCtx, "Team- web"));
  EXPECT_TRUE(store_.Get(kCtx, SetID("id-1")).error().Is(certcheck::kSetNotFound));
  ASSERT_TRUE(store_.Move(kCtx, SetID("gone"), "").error().Is(certcheck::kSetNotFound));

  // A moved file keeps its own name, made free where the target has one like it.
  Saved("id-3", "Shop", "x");
  Saved("id-4", "Other", "y");
  fs::rename(File("y/Other.certs.json"), File("y/Shop.certs.json"));
  ASSERT_TRUE(store_.Move(kCtx, SetID("id-4"), "x"));
  EXPECT_TRUE(fs::exists(File("x/Shop 2.certs.json")));
  EXPECT_EQ(store_.Get(kCtx, SetID("id-4")).value().name, "Other");
  EXPECT_TRUE(store_.RenameFolder(kCtx, "x", "y").error().Is(certcheck::kFolderExists));

  Saved("id-2", "Solo");
  ASSERT_TRUE(store_.Delete(kCtx, SetID("id-2")));
  EXPECT_FALSE(fs::exists(File("Solo.certs.json")));
  EXPECT_TRUE(store_.Delete(kCtx, SetID("id-2")).error().Is(certcheck::kSetNotFound));
}

}  // namespace
}  // namespace dravo::vault
