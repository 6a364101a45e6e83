/*
 * Imports request trees into a Collections store on a temporary folder and compares the resulting
 * files, folder names and index with what was given. One test takes a real API document through
 * detection, parsing and two imports; the others build small trees by hand to check numbering,
 * refusals and cancellation. Requests get new ids before an import, because the store refuses
 * empty and repeated ones. Leftover staging folders are looked for by their prefix, and snapshots
 * of the whole root show whether a failed import changed anything.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "domain/apiclient/errors.h"
#include "domain/apiclient/importing/parse.h"
#include "domain/traffic/id.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/store_test_support.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;
using l10n::Error;

using apiclient::FolderDraft;
using apiclient::Request;
using apiclient::RequestID;
using testing::Jq;
using testing::TempFolder;

const base::Context kCtx;

// Gives a request that passes every check of the import: a new id and a URL. Tests then spoil a
// single field to provoke one particular refusal.
Request Fresh(std::string name) {
  Request r = apiclient::NewRequest(RequestID(traffic::NewID().String()), std::move(name));
  r.url = "https://api.test/";
  return r;
}

// The importer's folders as the store writes them, every request under a fresh identifier.
FolderDraft ToDraft(const importing::Folder& folder) {
  FolderDraft out{.name = folder.name, .folders = {}, .requests = folder.requests};
  // Replaces whatever ids the parser set, so that importing the same document twice gives two sets
  // of ids and each can be looked up on its own.
  for (Request& r : out.requests) r.id = RequestID(traffic::NewID().String());
  for (const auto& sub : folder.folders) out.folders.push_back(ToDraft(sub));
  return out;
}

// Looks only at the top level of the root, where the store makes its staging folders.
std::vector<std::string> Staging(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(root)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(kImportPrefix)) out.push_back(name);
  }
  return out;
}

// Sets the folder's times to now minus the age, as seconds since the epoch. It returns void
// because a fatal assertion can't be used in a function that returns a value.
void TouchBack(const fs::path& path, std::chrono::seconds age) {
  auto [out, ok] = testing::Shell("touch -d '@" + std::to_string(std::time(nullptr) - age.count()) +
                                  "' " + testing::Quoted(path));
  ASSERT_TRUE(ok) << out;
}

class CollectionImportTest : public ::testing::Test {
 protected:
  TempFolder tmp_{"collection-import"};
  // Only named here, not created, so a test can tell from its absence that an import wrote
  // nothing.
  fs::path root_ = tmp_.path() / "collections";
  Collections store_{root_};
};

// The petstore of a real document collection through the importer and into the workspace,
// twice; a staging folder left by a crash two hours ago goes, one changed ten minutes ago stays.
TEST_F(CollectionImportTest, PetstoreTwice) {
  // Falls back to the current directory when the variable is unset, so the test then has to run
  // from the source folder.
  const char* source = std::getenv("DRAVO_SOURCE_DIR");
  const fs::path file = fs::path(source ? source : ".") / "tests" / "node_modules" / "@readme" /
                        "oas-examples" / "3.0" / "json" / "petstore.json";
  ASSERT_TRUE(fs::exists(file)) << file << ": installed by `npm ci` in tests/";
  auto document = importing::Detect(TempFolder::Read(file));
  ASSERT_TRUE(document) << document.error().Message();
  auto draft = importing::Parse(*document);
  ASSERT_TRUE(draft) << draft.error().Message();
  ASSERT_EQ(draft->root.name, "Swagger Petstore");

  // Holds a sub-folder, so the sweep has to remove a whole tree and not just an empty folder.
  fs::create_directories(root_ / ".import-crashed-old" / "x");
  fs::create_directories(root_ / ".import-crashed-new");
  // Done after the folders are filled, since creating an entry inside would set the modification
  // time to now again.
  TouchBack(root_ / ".import-crashed-old", std::chrono::hours(2));
  TouchBack(root_ / ".import-crashed-new", std::chrono::minutes(10));

  std::vector<std::string> published;
  std::vector<RequestID> ids;
  for (int round = 0; round < 2; ++round) {
    // Asked before each import, so the second round must already count the folder published by the
    // first. An error shows up as "?" and fails the comparison.
    EXPECT_EQ(store_.ImportFolderName(draft->root.name).value_or("?"),
              round == 0 ? "Swagger Petstore" : "Swagger Petstore 2");
    // Converted anew in each round to get new ids.
    FolderDraft tree = ToDraft(draft->root);
    for (const auto& r : tree.requests) ids.push_back(r.id);
    // Collects the ids of the root and of one level of folders; deeper requests are imported but
    // not looked up below.
    for (const auto& f : tree.folders) {
      for (const auto& r : f.requests) ids.push_back(r.id);
    }
    auto path = store_.ImportFolder(kCtx, tree.name, tree.folders, tree.requests);
    ASSERT_TRUE(path) << path.error().Message();
    published.push_back(*path);
  }
  EXPECT_EQ(published, (std::vector<std::string>{"Swagger Petstore", "Swagger Petstore 2"}));
  // Shows two things: the old leftover was swept while the recent one was kept, and neither import
  // left its own staging folder behind.
  EXPECT_EQ(Staging(root_), (std::vector<std::string>{".import-crashed-new"}));

  // Every request is found by its identifier; the files hold what the importer made.
  ASSERT_GT(ids.size(), 2u);
  for (const RequestID& id : ids) {
    auto got = store_.Get(kCtx, id);
    ASSERT_TRUE(got) << got.error().Message();
    auto folder = store_.Locate(kCtx, id);
    ASSERT_TRUE(folder);
    // The prefix fits both published folders, so this shows that the index points at final names,
    // not at staging paths.
    EXPECT_TRUE(folder->starts_with("Swagger Petstore")) << *folder;
  }
  auto tree = store_.Tree(kCtx);
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->size(), 2u);  // staging folders are never shown
  EXPECT_EQ((*tree)[0].name, "Swagger Petstore");
  EXPECT_EQ((*tree)[1].name, "Swagger Petstore 2");
  const auto& pets = (*tree)[0].children;
  ASSERT_FALSE(pets.empty());
  EXPECT_EQ(pets[0].kind, apiclient::kNodeFolder);
  const apiclient::Node& first = pets[0].children.at(0);
  // A request node's path is that of its folder, so the file name is rebuilt from the slug of the
  // request's name.
  const fs::path written = root_ / first.path / (Slugify(first.name) + ".request.json");
  EXPECT_EQ(Jq(written, ".id"), first.id);
  EXPECT_EQ(Jq(written, ".method"), first.method);
  EXPECT_EQ(testing::Stat(written, "%a"), "644");
  // The published folder is the renamed staging folder, so this also checks the mode that one ends
  // up with.
  EXPECT_EQ(testing::Stat(root_ / "Swagger Petstore", "%a"), "755");
}

// Folder names are not validated: the empty one becomes "untitled", and the second "Pets" gets a
// number just as the second "List" does. The slash in "a/b" turns into a dash and makes no nested
// folder.
TEST_F(CollectionImportTest, SameNamesAreNumbered) {
  std::vector<FolderDraft> folders = {{.name = "Pets", .folders = {}, .requests = {Fresh("a")}},
                                      {.name = "Pets", .folders = {}, .requests = {Fresh("b")}},
                                      {.name = "", .folders = {}, .requests = {}}};
  auto path = store_.ImportFolder(kCtx, "a/b", folders, {Fresh("List"), Fresh("List")});
  ASSERT_TRUE(path) << path.error().Message();
  EXPECT_EQ(*path, "a-b");
  std::vector<std::string> entries;
  for (const auto& [rel, bytes] : TempFolder::Snapshot(root_)) entries.push_back(rel);
  // Byte order puts a blank before a dot and a slash, which is why "List 2.request.json" precedes
  // "List.request.json" and the content of "Pets 2" precedes that of "Pets".
  EXPECT_EQ(entries,
            (std::vector<std::string>{"a-b", "a-b/List 2.request.json", "a-b/List.request.json",
                                      "a-b/Pets", "a-b/Pets 2", "a-b/Pets 2/b.request.json",
                                      "a-b/Pets/a.request.json", "a-b/untitled"}));
}

// Every check runs before anything is written.
TEST_F(CollectionImportTest, RefusalsWriteNothing) {
  // The bad request follows a good one in its case, so an import that wrote while checking would
  // leave the good one's file behind.
  Request unknown = Fresh("Odd");
  unknown.method = "FETCH";
  Request nameless = Fresh("No id");
  nameless.id = RequestID("");
  // Used both at the top level and two folders down, to show that ids are compared across the
  // whole tree.
  Request twin = Fresh("Twin");
  struct Case {
    const char* name;
    std::string folder;
    std::vector<FolderDraft> folders;
    std::vector<Request> requests;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"empty name", "  ", {}, {Fresh("a")}, "domain.apiclient.error.name-empty"},
      {"long name", std::string(129, 'x'), {}, {Fresh("a")}, "domain.apiclient.error.name-long"},
      {"unknown method", "Import", {}, {Fresh("a"), unknown}, "platform.vault.error.request"},
      {"no identifier",
       "Import",
       {{.name = "deep", .folders = {}, .requests = {nameless}}},
       {},
       "platform.vault.error.request-no-id"},
      {"repeated identifier",
       "Import",
       {{.name = "x",
         .folders = {{.name = "y", .folders = {}, .requests = {twin}}},
         .requests = {}}},
       {twin},
       "platform.vault.error.imported-folder-repeated-request-id"},
  };
  for (const auto& c : cases) {
    auto r = store_.ImportFolder(kCtx, c.folder, c.folders, c.requests);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Key(), c.key) << c.name << ": " << r.error().Message();
    // The store is shared by all cases, and even its root must not exist after any of them,
    // because the checks come before the root is made.
    EXPECT_FALSE(fs::exists(root_)) << c.name;
  }
  // The message joins the request's name from the outer error with the reason from the inner one.
  auto r = store_.ImportFolder(kCtx, "Import", {}, {Fresh("a"), unknown});
  EXPECT_EQ(r.error().Message(), "request “Odd”: invalid request method");
}

// A cancellation while files are written leaves the collections as they were.
TEST_F(CollectionImportTest, CancelledMidwayLeavesNothing) {
  // Saved first so that the root exists and there is something a faulty cleanup could damage.
  Request existing = Fresh("Kept");
  ASSERT_TRUE(store_.Save(kCtx, "", existing));
  const auto before = TempFolder::Snapshot(root_);

  // Twenty folders of 200 requests make 4000 files, enough work for the other thread to notice the
  // first file while the import is still writing.
  std::vector<FolderDraft> folders;
  for (int f = 0; f < 20; ++f) {
    FolderDraft folder{.name = "f" + std::to_string(f), .folders = {}, .requests = {}};
    for (int i = 0; i < 200; ++i) folder.requests.push_back(Fresh("r" + std::to_string(i)));
    folders.push_back(std::move(folder));
  }
  std::stop_source stop;
  // Ends the polling loop when the import returns without a request file having been seen;
  // otherwise the join would wait forever.
  std::atomic<bool> done = false;
  // Cancels as soon as the first request file exists in a staging folder.
  std::jthread canceller([&] {
    while (!done) {
      std::error_code ec;
      // Uses the error-code forms because the tree changes during the walk. An error merely ends
      // this pass, and the outer loop starts another.
      for (fs::recursive_directory_iterator it(root_, ec), end; !ec && it != end;
           it.increment(ec)) {
        const std::string path = it->path().string();
        if (path.find("/.import-") != std::string::npos && path.ends_with(".request.json")) {
          stop.request_stop();
          return;
        }
      }
    }
  });
  auto r = store_.ImportFolder(base::Context(stop.get_token()), "Big", folders, {});
  done = true;
  // Joined before the checks, so nothing else walks the folder while it is compared.
  canceller.join();
  // An import that finished too early fails the test here, as it would prove nothing about
  // cancellation.
  ASSERT_FALSE(r) << "the import ended before the cancellation";
  EXPECT_EQ(r.error().Message(), "context canceled");
  // Equal snapshots mean that both the half-written staging folder and any trace of "Big" are
  // gone.
  EXPECT_EQ(TempFolder::Snapshot(root_), before);
  EXPECT_EQ(store_.Get(kCtx, existing.id).value().name, "Kept");
}

}  // namespace
}  // namespace dravo::vault
