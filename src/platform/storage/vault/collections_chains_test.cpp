// Chain files among the collections, checked on disk with jq, stat and ls.

#include <gtest/gtest.h>

#include "domain/apiclient/errors.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/store_test_support.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;
using testing::Jq;
using testing::Stat;
using testing::TempFolder;

const base::Context kCtx;

class ChainFilesTest : public ::testing::Test {
 protected:
  chain::Chain Saved(const std::string& id, const std::string& name, std::string_view folder = "") {
    auto saved = store_.SaveChain(kCtx, folder, Draft(id, name));
    EXPECT_TRUE(saved) << saved.error().Message();
    return saved.value_or(chain::Chain{});
  }
  static chain::Chain Draft(const std::string& id, const std::string& name) {
    chain::Chain c;
    c.id = id;
    c.name = name;
    chain::Step step;
    step.id = "s1";
    step.request = apiclient::RequestID("r1");
    c.steps.push_back(step);
    return c;
  }
  // The files below the root, as `find` lists them, sorted.
  std::string Files() const {
    auto [out, ok] = testing::Shell("cd " + testing::Quoted(root_) +
                                    " && find . -type f | sed 's|^\\./||' | LC_ALL=C sort");
    EXPECT_TRUE(ok) << out;
    return testing::Trimmed(out);
  }

  TempFolder tmp_{"chains"};
  fs::path root_ = tmp_.path() / "collections";
  Collections store_{root_};
};

TEST_F(ChainFilesTest, FilesAreNamedAfterTheirChains) {
  Saved("c1", "Login flow", "auth");
  Saved("c2", "Login flow", "auth");
  Saved("c3", "*** ///", "auth");
  EXPECT_EQ(Files(),
            "auth/Login flow 2.chain.json\nauth/Login flow.chain.json\nauth/untitled.chain.json");
  const fs::path file = root_ / "auth" / "Login flow.chain.json";
  EXPECT_EQ(Jq(file, "keys_unsorted | join(\",\")"), "id,name,saveTo,steps");
  const std::string bytes = TempFolder::Read(file);
  EXPECT_TRUE(bytes.starts_with("{\n  \"id\": \"c1\",")) << bytes;
  EXPECT_TRUE(bytes.ends_with("}\n")) << bytes;

  auto located = store_.LocateChain(kCtx, "c2");
  ASSERT_TRUE(located);
  EXPECT_EQ(*located, "auth");
  auto read = store_.Chain(kCtx, "c3");
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(read->name, "*** ///");
  EXPECT_EQ(read->save_to, "run");
}

TEST_F(ChainFilesTest, RenamesKeepTheFileAndFreeNamesAreTaken) {
  Saved("c1", "login", "auth");
  Saved("c2", "Other", "auth");
  // Letter case only: the same file, renamed in place, not "Login 2".
  Saved("c1", "Login");
  EXPECT_EQ(Files(), "auth/Login.chain.json\nauth/Other.chain.json");
  // The name of another chain in the folder: the next free name; the old file goes.
  Saved("c1", "Other");
  EXPECT_EQ(Files(), "auth/Other 2.chain.json\nauth/Other.chain.json");
  EXPECT_EQ(Jq(root_ / "auth" / "Other 2.chain.json", ".id"), "c1");
}

TEST_F(ChainFilesTest, HandCopiesAndBrokenFiles) {
  Saved("c1", "Login", "auth");
  testing::Cp(root_ / "auth" / "Login.chain.json", root_ / "auth" / "Login copy.chain.json");
  TempFolder::Write(root_, "broken.chain.json", "{\"id\": \"c9\", ");
  TempFolder::Write(root_, "empty.chain.json", "{\"id\": \"\", \"name\": \"Empty\"}");
  TempFolder::Write(root_, ".hidden.chain.json", "{\"id\": \"c8\", \"name\": \"Hidden\"}");

  auto tree = store_.Tree(kCtx);
  ASSERT_TRUE(tree) << tree.error().Message();
  ASSERT_EQ(tree->size(), 1u);
  const auto& items = (*tree)[0].children;
  ASSERT_EQ(items.size(), 2u);
  std::string derived;
  for (const auto& node : items) {
    EXPECT_EQ(node.kind, apiclient::kNodeChain);
    EXPECT_EQ(node.name, "Login");
    EXPECT_EQ(node.path, "auth");
    if (node.id != "c1") derived = node.id;
  }
  ASSERT_TRUE(testing::IsVersion5(derived)) << derived;
  auto copy = store_.Chain(kCtx, derived);
  ASSERT_TRUE(copy) << copy.error().Message();
  EXPECT_EQ(copy->id, derived);

  for (const char* id : {"c9", "", "c8", "nowhere"}) {
    auto missing = store_.Chain(kCtx, id);
    ASSERT_FALSE(missing) << id;
    EXPECT_TRUE(missing.error().Is(kChainNotFound)) << id << ": " << missing.error().Message();
  }
}

TEST_F(ChainFilesTest, SavingMovingAndDeleting) {
  Saved("c1", "Login", "auth");
  // Deleted outside the program: saved again, it is made anew in the folder given.
  fs::remove(root_ / "auth" / "Login.chain.json");
  Saved("c1", "Login", "flows");
  EXPECT_EQ(Files(), "flows/Login.chain.json");

  const std::string inode = Stat(root_ / "flows" / "Login.chain.json", "%i");
  ASSERT_TRUE(store_.MoveChain(kCtx, "c1", "flows"));
  EXPECT_EQ(Files(), "flows/Login.chain.json");
  ASSERT_TRUE(store_.MoveChain(kCtx, "c1", "deep/er"));
  EXPECT_EQ(Files(), "deep/er/Login.chain.json");
  EXPECT_EQ(Stat(root_ / "deep" / "er" / "Login.chain.json", "%i"), inode);
  EXPECT_EQ(*store_.LocateChain(kCtx, "c1"), "deep/er");

  for (const char* outside : {"..", "../x", "a/../../x"}) {
    auto moved = store_.MoveChain(kCtx, "c1", outside);
    ASSERT_FALSE(moved) << outside;
    EXPECT_TRUE(moved.error().Is(apiclient::kOutsideRoot)) << outside;
    auto created = store_.SaveChain(kCtx, outside, Draft("c2", "Escape"));
    ASSERT_FALSE(created) << outside;
    EXPECT_TRUE(created.error().Is(apiclient::kOutsideRoot)) << outside;
  }

  auto nameless = store_.SaveChain(kCtx, "", Draft("", "No id"));
  ASSERT_FALSE(nameless);
  EXPECT_EQ(nameless.error().Key(), "platform.vault.error.chain-no-id");

  ASSERT_TRUE(store_.DeleteChain(kCtx, "c1"));
  EXPECT_EQ(Files(), "");
  auto gone = store_.DeleteChain(kCtx, "c1");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().Is(kChainNotFound));
}

}  // namespace
}  // namespace dravo::vault
