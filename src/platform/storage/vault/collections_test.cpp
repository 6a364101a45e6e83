/*
 * Runs the request store against a temporary folder and compares its answers with what lies on
 * disk. The tests mostly save through the store, change the folder behind its back by copying or
 * writing files, then ask again by tree or by identifier. Whether the workspace is trusted is a
 * callback, set before the first scan, because it decides if a scan may write into copied files.
 * The root folder does not exist until something is written there.
 */
#include "platform/storage/vault/collections.h"

#include <gtest/gtest.h>

#include "domain/apiclient/errors.h"
#include "platform/storage/vault/store_test_support.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;
using l10n::Error;

using apiclient::Node;
using apiclient::Request;
using apiclient::RequestID;
using testing::Jq;
using testing::Stat;
using testing::TempFolder;

const base::Context kCtx;

class CollectionsTest : public ::testing::Test {
 protected:
  // The lambda takes `trusted` by value because the store keeps calling it after this method has
  // returned.
  Collections& Store(bool trusted) {
    store_.RepairCopiesWhen([trusted] { return trusted; },
                            [this](const fs::path& p, const Error& e) {
                              reported_.push_back(p.string() + ": " + e.Message());
                            });
    return store_;
  }
  // Building the URL from the identifier lets a test recognise the request in a tree node. A
  // failed save is recorded and yields an empty request, so the test goes on; `saved.error()` is
  // evaluated only in that case.
  Request Saved(const std::string& id, const std::string& name, std::string_view folder = "") {
    Request r = apiclient::NewRequest(RequestID(id), name);
    r.url = "https://api.test/" + id;
    auto saved = store_.Save(kCtx, folder, r);
    EXPECT_TRUE(saved) << saved.error().Message();
    return saved.value_or(Request{});
  }
  fs::path File(const std::string& rel) const { return root_ / rel; }
  // Covers one level: children of a folder node are not visited, so callers look into them
  // separately.
  std::vector<std::string> Names(const std::vector<Node>& nodes) const {
    std::vector<std::string> out;
    for (const Node& n : nodes) out.push_back(n.kind + ":" + n.name);
    return out;
  }

  // Declaration order matters: `root_` is built from `tmp_` and `store_` from `root_`.
  TempFolder tmp_{"collections"};
  fs::path root_ = tmp_.path() / "collections";
  Collections store_{root_};
  std::vector<std::string> reported_;
};

// A hand copy in a trusted workspace gets its own derived identifier written into its file;
// in an untrusted one the file keeps the old identifier and the copy still works by the
// derived one.
TEST_F(CollectionsTest, HandCopiesGetIdentifiersOfTheirOwn) {
  // Both rounds use a folder and a store of their own, so identifiers written in the trusted round
  // can't reach the untrusted one.
  for (bool trusted : {true, false}) {
    SCOPED_TRACE(trusted ? "trusted" : "untrusted");
    TempFolder tmp("collections");
    fs::path root = tmp.path() / "collections";
    Collections store(root);
    store.RepairCopiesWhen([trusted] { return trusted; }, {});
    Request r = apiclient::NewRequest(RequestID("11111111-1111-4111-8111-111111111111"), "Login");
    ASSERT_TRUE(store.Save(kCtx, "auth", r));
    const fs::path original = root / "auth" / "Login.request.json";
    const fs::path copy = root / "auth" / "Login copy.request.json";
    // Copied past the store, whose index at this point knows the original alone; the scan in Tree
    // has to discover the second file.
    testing::Cp(original, copy);
    const std::string copied_bytes = TempFolder::Read(copy);

    auto tree = store.Tree(kCtx);
    ASSERT_TRUE(tree) << tree.error().Message();
    ASSERT_EQ(tree->size(), 1u);
    const auto& items = (*tree)[0].children;
    // Both files hold the name "Login", so the file names settle the order: after "Login" a space
    // (0x20) sorts before a dot (0x2E).
    ASSERT_EQ(items.size(), 2u);
    // "Login copy" comes first by file name; the original keeps the identifier all the same.
    EXPECT_EQ(items[1].id, r.id.String());
    const std::string derived = items[0].id;
    EXPECT_TRUE(testing::IsVersion5(derived)) << derived;
    EXPECT_EQ(Jq(original, ".id"), r.id.String());
    if (trusted) {
      EXPECT_EQ(Jq(copy, ".id"), derived);
    } else {
      EXPECT_EQ(TempFolder::Read(copy), copied_bytes);
    }
    // In the untrusted round the file still holds the original identifier, so this passes only if
    // Get answers with the identifier it was asked for.
    auto got = store.Get(kCtx, RequestID(derived));
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->id.String(), derived);
    // On a failed lookup the "?" shows up as a plain mismatch instead of reading a value that
    // isn't there.
    EXPECT_EQ(store.Locate(kCtx, RequestID(derived)).value_or("?"), "auth");
  }
}

// After a scan the index answers for unknown identifiers, so saving new requests reads no
// other file; a change from outside sends the next lookup back to the folder.
TEST_F(CollectionsTest, UnknownIdentifiersScanAgainOnlyAfterAChangeFromOutside) {
  Store(false);
  Saved("a", "Alpha");
  // A second store over the same folder plays the outside program: its saves reach the disk but
  // not the index of `store_`.
  Collections other(root_);
  ASSERT_TRUE(other.Save(kCtx, "", apiclient::NewRequest(RequestID("x"), "From outside")));
  // The file is on disk, yet the index from the earlier scan says no and no new scan is made.
  EXPECT_FALSE(store_.Get(kCtx, RequestID("x")));
  Saved("b", "Beta");
  // Tree reads the folder whatever the index says, so it counts Alpha, Beta and the file from
  // outside.
  EXPECT_EQ(Names(store_.Tree(kCtx).value()).size(), 3u);

  ASSERT_TRUE(other.Save(kCtx, "", apiclient::NewRequest(RequestID("y"), "Also from outside")));
  // Without this, "y" would be missed just as "x" was above.
  store_.MarkStale();
  auto got = store_.Get(kCtx, RequestID("y"));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->name, "Also from outside");
}

TEST_F(CollectionsTest, FileNamesFromRequestNames) {
  Store(false);
  // Row order matters: the second "Login" finds the first one's file and gets " 2". Device names
  // such as CON get an underscore, and "lpt3.txt" counts as one despite its extension. A name with
  // nothing usable left becomes "untitled".
  const std::pair<std::string, std::string> cases[] = {
      {"CON", "CON_.request.json"},      {"a/b:c?", "a-b-c.request.json"},
      {"!!!", "untitled.request.json"},  {"Login", "Login.request.json"},
      {"Login", "Login 2.request.json"}, {"  lpt3.txt ", "lpt3.txt_.request.json"},
  };
  int n = 0;
  for (const auto& [name, file] : cases) {
    // A new identifier per row makes this a new file; a repeated one would rename the file of the
    // row before.
    Saved("id-" + std::to_string(++n), name);
    EXPECT_TRUE(fs::exists(File(file))) << name;
    EXPECT_EQ(Stat(File(file), "%a"), "644");
  }
  // The slug shapes the file name alone; the name inside the file keeps the characters the slug
  // lost.
  EXPECT_EQ(Jq(File("a-b-c.request.json"), ".name"), "a/b:c?");
}

TEST_F(CollectionsTest, SavingRenamesMovesNothingElse) {
  Store(false);
  Saved("a", "Alpha", "one");
  Saved("b", "Beta", "one");
  // A new name renames the file; a taken name gives the numbered one.
  Request a = Saved("a", "Gamma", "elsewhere");
  EXPECT_FALSE(fs::exists(File("one/Alpha.request.json")));
  EXPECT_TRUE(fs::exists(File("one/Gamma.request.json")));
  // The folder argument places new requests only. For a known identifier it is ignored, and the
  // folder isn't even created.
  EXPECT_FALSE(fs::exists(File("elsewhere")));
  // The empty folder argument doesn't pull the file to the root either: it stays in "one", where
  // Beta's file is taken by "b", hence "Beta 2".
  Saved("a", "Beta");
  EXPECT_TRUE(fs::exists(File("one/Beta 2.request.json")));
  EXPECT_FALSE(fs::exists(File("one/Gamma.request.json")));
  // A change of letter case alone leaves one file under the new spelling.
  Saved("b", "BETA");
  EXPECT_TRUE(fs::exists(File("one/BETA.request.json")));
  EXPECT_FALSE(fs::exists(File("one/Beta.request.json")));
  EXPECT_EQ(Jq(File("one/BETA.request.json"), ".name"), "BETA");

  Request nameless = apiclient::NewRequest(RequestID(""), "x");
  EXPECT_EQ(store_.Save(kCtx, "", nameless).error().Key(), "platform.vault.error.request-no-id-2");
  Request bad = apiclient::NewRequest(RequestID("c"), "x");
  bad.method = "FETCH";
  EXPECT_TRUE(store_.Save(kCtx, "", bad).error().Is(apiclient::kMethodInvalid));
  // Valid again, so that the folder is the one thing left to refuse.
  bad.method = "GET";
  EXPECT_TRUE(store_.Save(kCtx, "../out", bad).error().Is(apiclient::kOutsideRoot));
  // The root is "collections" inside the temporary folder, so "../out" would have landed here.
  EXPECT_FALSE(fs::exists(tmp_.path() / "out"));
}

// Files that can't be used are reported as problems and stay byte for byte as they were.
TEST_F(CollectionsTest, BrokenFilesAreReportedAndLeftAlone) {
  // Trusted on purpose: even where the store may rewrite copies, it must not touch files it can't
  // read.
  Store(true);
  Saved("good", "Good");
  const std::string conflict = "{\n<<<<<<< HEAD\n  \"id\": \"x\"\n=======\n}\n";
  TempFolder::Write(root_, "sub/Merge.request.json", conflict);
  TempFolder::Write(root_, "NoId.request.json", R"({"id": "", "name": "No id"})");
  // Hidden folders, dot files and other suffixes are passed over silently, so they add nothing to
  // the two problems expected.
  TempFolder::Write(root_, ".hidden/Secret.request.json", R"({"id": "h", "name": "Hidden"})");
  TempFolder::Write(root_, ".Dot.request.json", R"({"id": "d", "name": "Dot"})");
  TempFolder::Write(root_, "notes.txt", "not a request");

  auto listing = store_.TreeWithProblems(kCtx);
  ASSERT_TRUE(listing) << listing.error().Message();
  // "sub" is listed although its one file is unusable, and so has no children.
  EXPECT_EQ(Names(listing->tree), (std::vector<std::string>{"folder:sub", "request:Good"}));
  EXPECT_TRUE(listing->tree[0].children.empty());
  ASSERT_EQ(listing->problems.size(), 2u);
  // Problems come by path, and "N" (0x4E) sorts before "s" (0x73).
  EXPECT_EQ(listing->problems[0].path, File("NoId.request.json").string());
  EXPECT_EQ(listing->problems[0].message, "request skipped: the file has no id field");
  EXPECT_EQ(listing->problems[1].path, File("sub/Merge.request.json").string());
  EXPECT_EQ(listing->problems[1].message, "request skipped: JSON error at line 2, column 1");
  EXPECT_EQ(TempFolder::Read(File("sub/Merge.request.json")), conflict);
  for (const char* id : {"x", "h", "d"}) {
    EXPECT_TRUE(store_.Get(kCtx, RequestID(id)).error().Is(apiclient::kRequestNotFound)) << id;
  }
}

TEST_F(CollectionsTest, TreeOrderAndChains) {
  Store(false);
  EXPECT_TRUE(store_.Scan().value().tree.empty());
  EXPECT_FALSE(fs::exists(root_));  // a scan creates nothing
  Saved("r1", "beta");
  Saved("r2", "Alpha");
  Saved("r3", "alpha");
  Saved("r4", "inner", "Zeta/deep");
  ASSERT_TRUE(store_.CreateFolder(kCtx, "", "apps"));
  TempFolder::Write(root_, "Chain.chain.json", R"({"id": "c1", "name": "Auth flow"})");
  // A chain without an identifier is left out of the tree, which is why six nodes are expected and
  // not seven.
  TempFolder::Write(root_, "Broken.chain.json", R"({"name": "no id"})");

  auto tree = store_.Tree(kCtx);
  ASSERT_TRUE(tree) << tree.error().Message();
  // Folders come first, then requests and chains mixed, by name without regard to case. "Alpha"
  // and "alpha" tie on that, and the capital goes first; "Auth flow" follows them because "l"
  // sorts before "u".
  EXPECT_EQ(Names(*tree),
            (std::vector<std::string>{"folder:apps", "folder:Zeta", "request:Alpha",
                                      "request:alpha", "chain:Auth flow", "request:beta"}));
  EXPECT_EQ((*tree)[1].id, "folder:Zeta");
  EXPECT_EQ((*tree)[1].children[0].id, "folder:Zeta/deep");
  const Node& inner = (*tree)[1].children[0].children[0];
  EXPECT_EQ(inner.id, "r4");
  // A node's path is the folder that holds it, not its file; at the root it is empty, as for the
  // chain below.
  EXPECT_EQ(inner.path, "Zeta/deep");
  EXPECT_EQ(inner.method, "GET");
  EXPECT_EQ(inner.url, "https://api.test/r4");
  EXPECT_EQ((*tree)[4].id, "c1");
  EXPECT_EQ((*tree)[4].path, "");
}

TEST_F(CollectionsTest, MovesAndFolders) {
  Store(false);
  Saved("m", "Moved", "a");
  // Moving to the folder it is already in succeeds and changes nothing; its own file must not
  // count as a taken name and turn it into "Moved 2".
  ASSERT_TRUE(store_.Move(kCtx, RequestID("m"), "a"));
  EXPECT_TRUE(fs::exists(File("a/Moved.request.json")));
  const std::string bytes = TempFolder::Read(File("a/Moved.request.json"));
  // The backslash separates folders too, and the missing "b" and "c" are created on the way.
  ASSERT_TRUE(store_.Move(kCtx, RequestID("m"), "b\\c"));
  EXPECT_EQ(TempFolder::Read(File("b/c/Moved.request.json")), bytes);
  EXPECT_EQ(store_.Locate(kCtx, RequestID("m")).value_or("?"), "b/c");

  EXPECT_EQ(store_.CreateFolder(kCtx, "b", "c").error(), apiclient::kFolderExists);
  EXPECT_EQ(store_.RenameFolder(kCtx, "b", "Bee").value_or("?"), "Bee");
  EXPECT_EQ(store_.Locate(kCtx, RequestID("m")).value_or("?"), "Bee/c");
  // The empty path is the root itself; "Bee/../.." climbs from Bee to the root and then one above
  // it. Neither the root nor anything above it may be renamed or deleted.
  for (const char* folder : {"", "..", "Bee/../.."}) {
    EXPECT_EQ(store_.RenameFolder(kCtx, folder, "x").error(), apiclient::kOutsideRoot) << folder;
    EXPECT_EQ(store_.DeleteFolder(kCtx, folder).error(), apiclient::kOutsideRoot) << folder;
  }
  EXPECT_EQ(store_.DeleteFolder(kCtx, "missing").error(), apiclient::kFolderNotFound);
  // The folder holds a chain as well as the request, and deleting it takes both.
  TempFolder::Write(root_, "Bee/Chain.chain.json", R"({"id": "c", "name": "c"})");
  ASSERT_TRUE(store_.DeleteFolder(kCtx, "Bee"));
  EXPECT_FALSE(fs::exists(File("Bee")));
  EXPECT_TRUE(store_.Get(kCtx, RequestID("m")).error().Is(apiclient::kRequestNotFound));
  ASSERT_TRUE(store_.Delete(kCtx, RequestID("x")).error().Is(apiclient::kRequestNotFound));
}

// When the old file of a renamed request can't be removed, the new one goes again: otherwise
// two files would claim one identifier.
TEST_F(CollectionsTest, FailedRenameLeavesTheDiskAsItWas) {
  Store(true);
  Saved("r", "Old");
  auto before = TempFolder::Snapshot(root_);
  // An immutable file can't be unlinked, so the save fails at its last disk step, after the new
  // file was written.
  ASSERT_TRUE(testing::Immutable(File("Old.request.json"), true));
  Request renamed = apiclient::NewRequest(RequestID("r"), "New");
  auto saved = store_.Save(kCtx, "", renamed);
  // Cleared before the assertions: a failing ASSERT leaves the test at once, and the temporary
  // folder could then not be removed.
  testing::Immutable(File("Old.request.json"), false);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Key(), "platform.vault.error.delete-previous-request-file");
  EXPECT_EQ(TempFolder::Snapshot(root_), before);
  // The index must still lead to the old file too, not to the new one that was taken away.
  EXPECT_EQ(store_.Get(kCtx, RequestID("r")).value().name, "Old");
}

}  // namespace
}  // namespace dravo::vault
