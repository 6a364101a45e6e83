/*
 * Checks the environment store through its public calls and through the files it leaves in a
 * temporary folder. Saves give the starting state, files written or copied by hand stand for
 * changes made outside the store, and a listing or lookup then shows how both are taken up. The
 * tests cover file naming, copies that share an identifier, sort order and a rename that fails
 * halfway.
 */
#include "platform/storage/vault/environments.h"

#include <gtest/gtest.h>

#include "domain/apiclient/errors.h"
#include "platform/storage/vault/store_test_support.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;
using l10n::Error;

using apiclient::Environment;
using apiclient::EnvironmentID;
using testing::Jq;
using testing::Stat;
using testing::TempFolder;

const base::Context kCtx;

class EnvironmentsTest : public ::testing::Test {
 protected:
  EnvironmentsTest() {
    // The lambda reads `trusted_` when the store asks, so a test can switch trust between scans
    // without setting the callback again.
    store_.RepairCopiesWhen([this] { return trusted_; }, {});
  }
  // The one variable is marked secret, which lets a test check what the flag does to the stored
  // value.
  Environment Saved(const std::string& id, const std::string& name) {
    Environment e{
        .id = EnvironmentID(id),
        .name = name,
        .variables = {{.key = "token", .value = "s3cr3t", .enabled = true, .secret = true}}};
    auto saved = store_.Save(kCtx, e);
    EXPECT_TRUE(saved) << saved.error().Message();
    return saved.value_or(Environment{});
  }
  fs::path File(const std::string& name) const { return root_ / name; }
  // Relative paths of the files on disk, whether or not the store would list them. In the lists
  // expected below "Prod 2" precedes "Prod." because a space sorts before a dot.
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (const auto& [rel, bytes] : TempFolder::Snapshot(root_)) out.push_back(rel);
    return out;
  }

  TempFolder tmp_{"environments"};
  fs::path root_ = tmp_.path() / "environments";
  Environments store_{root_};
  bool trusted_ = false;
};

TEST_F(EnvironmentsTest, NamesRenamesAndFreedNames) {
  // Looking up in a folder that doesn't exist is a plain "not found" and must not create it; List,
  // two lines on, does create it.
  EXPECT_TRUE(store_.Get(kCtx, EnvironmentID("x")).error().Is(apiclient::kEnvironmentNotFound));
  EXPECT_FALSE(fs::exists(root_));
  EXPECT_TRUE(store_.List(kCtx).value().empty());
  EXPECT_TRUE(fs::is_directory(root_));

  Saved("one", "Prod");
  Saved("two", "Prod");
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"Prod 2.environment.json", "Prod.environment.json"}));
  EXPECT_EQ(Stat(File("Prod.environment.json"), "%a"), "644");
  // Renaming "one" frees the name "Prod", but the file of "two" stays "Prod 2" until "two" itself
  // is saved.
  Saved("one", "Staging");
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"Prod 2.environment.json", "Staging.environment.json"}));
  // Saved again, the numbered one takes the plain name that became free.
  Saved("two", "Prod");
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"Prod.environment.json", "Staging.environment.json"}));
  // A change of letter case alone leaves one file under the new spelling.
  Saved("one", "staging");
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"Prod.environment.json", "staging.environment.json"}));
  EXPECT_EQ(Jq(File("staging.environment.json"), ".name"), "staging");
  // The secret flag only hides a value on screen: the file holds it.
  EXPECT_EQ(Jq(File("staging.environment.json"), ".variables[0].value"), "s3cr3t");

  auto got = store_.Get(kCtx, EnvironmentID("two"));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->name, "Prod");
  // Both saves below are refused before anything is written: one for the empty identifier, the
  // other because "~" is reserved in identifiers.
  EXPECT_EQ(store_.Save(kCtx, Environment{.id = EnvironmentID(""), .name = "x", .variables = {}})
                .error()
                .Key(),
            "platform.vault.error.environment-no-id");
  EXPECT_TRUE(
      store_.Save(kCtx, Environment{.id = EnvironmentID("a~b"), .name = "x", .variables = {}})
          .error()
          .Is(apiclient::kEnvironmentIDReserved));
  ASSERT_TRUE(store_.Delete(kCtx, EnvironmentID("two")));
  EXPECT_EQ(Files(), (std::vector<std::string>{"staging.environment.json"}));
  // The second delete finds nothing in the index, scans, and finds no file either.
  EXPECT_TRUE(
      store_.Delete(kCtx, EnvironmentID("two")).error().Is(apiclient::kEnvironmentNotFound));
}

TEST_F(EnvironmentsTest, CopiesAndWhatTheListSkips) {
  for (bool trusted : {true, false}) {
    SCOPED_TRACE(trusted ? "trusted" : "untrusted");
    trusted_ = trusted;
    // The store lives on through both rounds, so the folder is cleared to get rid of files the
    // trusted round may have rewritten.
    fs::remove_all(root_);
    Saved("22222222-2222-4222-8222-222222222222", "Prod");
    testing::Cp(File("Prod.environment.json"), File("Prod copy.environment.json"));
    const std::string copied = TempFolder::Read(File("Prod copy.environment.json"));
    // Unlike requests, environments in dot files count. The sub-folder and the other suffix are
    // ignored silently, and the broken file is the one problem: with Prod and its copy that makes
    // three environments.
    TempFolder::Write(root_, ".dot.environment.json", R"({"id": "dot", "name": "dotted"})");
    TempFolder::Write(root_, "sub/Inner.environment.json", R"({"id": "in", "name": "inner"})");
    TempFolder::Write(root_, "other.json", R"({"id": "o", "name": "other"})");
    const std::string broken = R"({"id": "b", "name": )";
    TempFolder::Write(root_, "Broken.environment.json", broken);

    auto listing = store_.ListWithProblems(kCtx);
    ASSERT_TRUE(listing) << listing.error().Message();
    ASSERT_EQ(listing->environments.size(), 3u);
    EXPECT_EQ(listing->environments[0].name, "dotted");
    const std::string original = "22222222-2222-4222-8222-222222222222";
    const std::string first = listing->environments[1].id.String();
    const std::string second = listing->environments[2].id.String();
    // Both are named "Prod", so the test leaves open which is listed first and only demands that
    // one of them kept the identifier.
    EXPECT_TRUE(first == original || second == original);
    const std::string derived = first == original ? second : first;
    EXPECT_TRUE(testing::IsVersion5(derived)) << derived;
    if (trusted) {
      // This settles the owner: the derived identifier belongs to "Prod copy", so
      // "Prod.environment.json" kept the original.
      EXPECT_EQ(Jq(File("Prod copy.environment.json"), ".id"), derived);
    } else {
      EXPECT_EQ(TempFolder::Read(File("Prod copy.environment.json")), copied);
    }
    // In the untrusted round the file still holds the copied identifier, so Get has to put the
    // requested one into its answer.
    EXPECT_EQ(store_.Get(kCtx, EnvironmentID(derived)).value().id.String(), derived);
    ASSERT_EQ(listing->problems.size(), 1u);
    EXPECT_EQ(listing->problems[0].path, File("Broken.environment.json").string());
    EXPECT_EQ(listing->problems[0].message,
              "environment skipped: JSON ends too early: closing brackets or quotes are missing");
    EXPECT_EQ(TempFolder::Read(File("Broken.environment.json")), broken);
  }
}

TEST_F(EnvironmentsTest, SortIgnoresCaseAndKeepsFileOrder) {
  // Written in reverse of the expected order, so the result can't come from the order of creation.
  // Lower-cased the names are "beta", "alpha", "alpha"; the tie goes to a1 before a2, giving 3, 2,
  // 1.
  TempFolder::Write(root_, "b.environment.json", R"({"id": "1", "name": "beta"})");
  TempFolder::Write(root_, "a2.environment.json", R"({"id": "2", "name": "Alpha"})");
  TempFolder::Write(root_, "a1.environment.json", R"({"id": "3", "name": "alpha"})");
  std::vector<std::string> ids;
  auto listed = store_.List(kCtx);
  ASSERT_TRUE(listed);
  for (const auto& e : *listed) ids.push_back(e.id.String());
  EXPECT_EQ(ids, (std::vector<std::string>{"3", "2", "1"}));
}

// When the old file of a renamed environment can't be removed, the new one goes again:
// otherwise two files would claim one identifier.
TEST_F(EnvironmentsTest, FailedRenameLeavesTheDiskAsItWas) {
  Saved("e", "Old");
  auto before = TempFolder::Snapshot(root_);
  // The flag makes unlinking the old file fail, which happens after the new one was written; Save
  // must then remove the new one.
  ASSERT_TRUE(testing::Immutable(File("Old.environment.json"), true));
  auto saved =
      store_.Save(kCtx, Environment{.id = EnvironmentID("e"), .name = "New", .variables = {}});
  // Lifted before the assertions, since a failing ASSERT returns at once and would leave a file
  // the cleanup can't delete.
  testing::Immutable(File("Old.environment.json"), false);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Key(), "platform.vault.error.delete-previous-environment-file");
  // Compares the whole folder, so a leftover "New" file would show as well as a changed old one.
  EXPECT_EQ(TempFolder::Snapshot(root_), before);
  EXPECT_EQ(store_.Get(kCtx, EnvironmentID("e")).value().name, "Old");
}

}  // namespace
}  // namespace dravo::vault
