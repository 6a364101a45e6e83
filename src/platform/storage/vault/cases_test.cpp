#include "platform/storage/vault/cases.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "base/strings.h"
#include "domain/mocks/errors.h"
#include "l10n/lang.h"
#include "platform/storage/vault/test_folder.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;
using mocks::Override;

const std::string kA = "5d0f8a3e-1c2b-4e6f-8a9b-0c1d2e3f4a5b";
const std::string kB = "7e1f9b4d-2d3c-4f70-9bac-1d2e3f4a5b6c";

class CasesTest : public ::testing::Test {
 protected:
  void SetUp() override { l10n::Set("en"); }
  fs::path Write(const std::string& name, const std::string& text) {
    return testing::TempFolder::Write(root_, name, text);
  }
  std::string Read(const std::string& name) { return testing::TempFolder::Read(root_ / name); }
  bool Exists(const std::string& name) { return fs::exists(root_ / name); }
  std::map<std::string, std::string> Snapshot() { return testing::TempFolder::Snapshot(root_); }
  static std::string Header(const std::string& id, const std::string& name) {
    return "{\"id\":\"" + id + "\",\"name\":\"" + name + "\"}";
  }
  std::unique_ptr<Cases> Store(bool trusted) {
    auto store = std::make_unique<Cases>(root_);
    store->RepairCopiesWhen([trusted] { return trusted; }, nullptr);
    return store;
  }
  std::string Git(const std::string& args) {
    auto [out, ok] = testing::Git(temp_.path(), args);
    EXPECT_TRUE(ok) << args << "\n" << out;
    return out;
  }

  base::Context ctx_;
  testing::TempFolder temp_{"dravo-cases"};
  fs::path root_ = temp_.path() / "cases";
};

TEST_F(CasesTest, ProblemsCarryTheirCaseAndBlockingFlag) {
  Write("a/case.json", Header(kA, " Alpha "));
  Write("a/m1.override.json", "{\"mockId\":\"m1\",\"status\":150}");
  Write("a/m2.override.json", "{\"mockId\":\"m2\",\"status\":700}");
  Write("a/m3.override.json", "{\"mockId\":\"m3\",\"status\":\"200\"}");
  Write("a/m4.override.json", "{\"mockId\":\"m4\",\"bodyFile\":\"../x.body.json\"}");
  Write("a/m5.override.json",
        "{\"mockId\":\"m5\",\"enabled\":false,\"bodyFile\":\"m5.body.json\"}");
  Write("a/m6.override.json", "{\"mockId\":\"m6\",\"bodyFile\":\"m6.body.json\"}");
  Write("a/m7.override.json", "{\"mockId\":\"m7\",\"bodyFile\":\"m7.body.txt\"}");
  Write("a/m7.body.txt", "seven");
  Write("a/m8.override.json", "{\"status\":200}");
  Write("a/notes.txt", "ignored");
  fs::create_directories(root_ / "b");
  Write("c/case.json", "{\"name\":\"x\"}");
  Write("d/case.json", Header("id-d", std::string(129, 'n')));
  Write("e/case.json", Header("id-e", "  "));
  Write("f/case.json", Header("id-f", "Same"));
  Write("g/case.json", Header("id-g", "Same"));
  Write("h/case.json", Header("id-h", "same"));
  Write(".hidden/case.json", Header("id-x", "Hidden"));
  Write("loose.json", "{}");
  // A linked case folder is never read, and is said.
  testing::TempFolder outside("dravo-outside");
  testing::TempFolder::Write(outside.path(), "case.json", Header("id-far", "Far"));
  fs::create_directory_symlink(outside.path(), root_ / "far");

  auto listing = Store(false)->ListWithProblems(ctx_);
  ASSERT_TRUE(listing) << listing.error().Message();
  struct Want {
    std::string file, message, case_id;
    bool blocking;
  };
  const std::vector<Want> want = {
      {"a/m1.override.json", "status code 150 raised to 200: the mock doesn’t send 1xx responses",
       kA, false},
      {"a/m2.override.json", "override skipped: status code 700 is outside 200–599", kA, false},
      {"a/m3.override.json", "override skipped: field “status” expects a number", kA, false},
      {"a/m4.override.json",
       "body file “../x.body.json” isn’t allowed: expected the name of a file next to the override",
       kA, true},
      {"a/m5.override.json", "body file “m5.body.json” wasn’t found next to the override", kA,
       false},
      {"a/m6.override.json", "body file “m6.body.json” wasn’t found next to the override", kA,
       true},
      {"a/m8.override.json", "override skipped: the file has no mockId", kA, false},
      {"b/case.json", "case skipped: the folder has no case.json", "", false},
      {"c/case.json", "case skipped: case.json has no case id", "", false},
      {"d/case.json", "case skipped: the name is longer than allowed", "", false},
      {"e/case.json", "case skipped: case has no name", "", false},
      {"far", "case skipped: a symbolic link instead of a folder", "", false},
      {"f/case.json",
       "name “Same” repeats in folders “f” and “g”: the case can’t be enabled by name", "", false},
  };
  ASSERT_EQ(listing->problems.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& p = listing->problems[i];
    EXPECT_EQ(p.path, (root_ / want[i].file).string()) << i;
    EXPECT_EQ(p.message, want[i].message) << i;
    EXPECT_EQ(p.case_id, want[i].case_id) << i;
    EXPECT_EQ(p.blocking, want[i].blocking) << i;
  }

  ASSERT_EQ(listing->cases.size(), 4u);
  const mocks::Case& alpha = listing->cases[0];
  EXPECT_EQ(alpha.name, "Alpha");
  std::vector<std::string> kept;
  for (const auto& o : alpha.overrides) kept.push_back(o.mock_id);
  EXPECT_EQ(kept, (std::vector<std::string>{"m1", "m4", "m5", "m6", "m7"}));
  EXPECT_EQ(alpha.overrides[0].status, 200);
  EXPECT_TRUE(alpha.overrides[0].enabled);
  EXPECT_EQ(alpha.overrides[1].body_file, "");
  EXPECT_EQ(alpha.overrides[3].body_file, (root_ / "a/m6.body.json").string());
  EXPECT_EQ(alpha.overrides[4].body_file, (root_ / "a/m7.body.txt").string());
  EXPECT_EQ(listing->cases[1].name, "Same");
  EXPECT_EQ(listing->cases[3].name, "same");
}

TEST_F(CasesTest, HandCopiedFoldersGetIdentifiersOfTheirOwnOnlyWhenTrusted) {
  Write("orders/case.json", Header(kA, "Orders"));
  Write("orders copy/case.json", Header(kA, "Orders copy"));
  ASSERT_TRUE(testing::CommitAll(temp_.path()));
  const std::string derived = CopyID(kA, "orders copy/case.json");
  for (bool trusted : {false, true}) {
    SCOPED_TRACE(trusted ? "trusted" : "untrusted");
    auto store = Store(trusted);
    auto cases = store->List(ctx_);
    ASSERT_TRUE(cases) << cases.error().Message();
    ASSERT_EQ(cases->size(), 2u);
    EXPECT_EQ((*cases)[0].id, kA);
    EXPECT_EQ((*cases)[1].id, derived);
    auto copy = store->Get(ctx_, derived);
    ASSERT_TRUE(copy) << copy.error().Message();
    EXPECT_EQ(copy->name, "Orders copy");
    if (trusted) {
      EXPECT_EQ(Git("status --porcelain"), " M \"cases/orders copy/case.json\"\n");
      EXPECT_EQ(Read("orders copy/case.json"),
                "{\"id\":\"" + derived + "\",\"name\":\"Orders copy\"}");
    } else {
      EXPECT_EQ(Git("status --porcelain"), "");
    }
  }
}

TEST_F(CasesTest, FoldersFollowTheNames) {
  auto store = Store(true);
  auto none = store->ListWithProblems(ctx_);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->cases.empty() && none->problems.empty());
  EXPECT_TRUE(store->DropOverrides(ctx_, "m1"));

  struct Case {
    std::string name, folder;
  } made[] = {{"CON", "CON_"}, {"///", "untitled"}, {" Orders / Beta ", "Orders - Beta"}};
  std::map<std::string, std::string> ids;
  for (const auto& c : made) {
    auto item = store->Create(ctx_, c.name);
    ASSERT_TRUE(item) << c.name << ": " << item.error().Message();
    EXPECT_EQ(Read(c.folder + "/case.json"), "{\n  \"id\": \"" + item->id + "\",\n  \"name\": \"" +
                                                 std::string(base::TrimSpace(c.name)) + "\"\n}\n");
    ids[c.folder] = item->id;
  }
  EXPECT_TRUE(store->Create(ctx_, "con").error().Is(mocks::kCaseNameTaken));
  EXPECT_TRUE(store->Create(ctx_, "").error().Is(mocks::kCaseNameEmpty));

  // Another letter case renames the folder; a taken name is refused.
  auto renamed = store->Rename(ctx_, ids["Orders - Beta"], "orders / beta");
  ASSERT_TRUE(renamed) << renamed.error().Message();
  EXPECT_EQ(renamed->name, "orders / beta");
  EXPECT_TRUE(Exists("orders - beta/case.json"));
  EXPECT_FALSE(Exists("Orders - Beta"));
  EXPECT_TRUE(store->Rename(ctx_, ids["CON_"], "Orders / BETA").error().Is(mocks::kCaseNameTaken));

  // A copy takes every usable override with a body of its own.
  const std::string id = ids["Orders - Beta"];
  Write("orders - beta/m1.body.json", "{\"one\":1}");
  Write("orders - beta/m1.override.json",
        "{\"mockId\":\"m1\",\"status\":201,\"bodyFile\":\"m1.body.json\"}");
  Write("orders - beta/m2.override.json", "{\"mockId\":\"m2\",\"enabled\":false}");
  Write("orders - beta/m3.override.json", "{\"mockId\":\"m3\",\"status\":700}");
  auto copy = store->Copy(ctx_, id, "Copy of orders");
  ASSERT_TRUE(copy) << copy.error().Message();
  ASSERT_EQ(copy->overrides.size(), 2u);
  EXPECT_EQ(copy->overrides[0].status, 201);
  EXPECT_EQ(Read("Copy of orders/m1.body.json"), "{\"one\":1}");
  EXPECT_FALSE(copy->overrides[1].enabled);
  EXPECT_FALSE(Exists("Copy of orders/m3.override.json"));
  EXPECT_TRUE(store->Copy(ctx_, id, "copy OF orders").error().Is(mocks::kCaseNameTaken));

  // A missing body, or a cancelled copy, leaves no folder behind.
  fs::remove(root_ / "orders - beta/m1.body.json");
  auto failed = store->Copy(ctx_, id, "Broken");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Key(), "platform.vault.error.copy-override-body");
  EXPECT_TRUE(failed.error().Message().starts_with("couldn’t copy override “m1” with its body: "));
  EXPECT_FALSE(Exists("Broken"));
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(store->Copy(base::Context(stop.get_token()), id, "Stopped"));
  EXPECT_FALSE(Exists("Stopped"));

  ASSERT_TRUE(store->Delete(ctx_, copy->id));
  EXPECT_FALSE(Exists("Copy of orders"));
  EXPECT_TRUE(store->Get(ctx_, copy->id).error().Is(mocks::kCaseNotFound));
}

TEST_F(CasesTest, OverridesAreSavedWithTheirBodies) {
  auto store = Store(true);
  auto item = store->Create(ctx_, "Errors");
  ASSERT_TRUE(item) << item.error().Message();
  auto other = store->Create(ctx_, "Other");
  ASSERT_TRUE(other);

  Override o{"m/1", true, 0, {{" Content-Type ", "application/json"}, {" ", "x"}}, ""};
  auto saved = store->SaveOverride(ctx_, item->id, o, ReplaceBody("{\"e\":1}"));
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_EQ(saved->status, 200);
  EXPECT_EQ(saved->body_file, (root_ / "Errors/m-1.body.json").string());
  EXPECT_EQ(Read("Errors/m-1.override.json"),
            "{\n  \"mockId\": \"m/1\",\n  \"enabled\": true,\n  \"status\": 200,\n"
            "  \"headers\": [\n    {\n      \"name\": \"Content-Type\",\n"
            "      \"value\": \"application/json\"\n    }\n  ],\n"
            "  \"bodyFile\": \"m-1.body.json\"\n}\n");
  // Keep mode with a body file named copies it in: a full path, or a bare name in the folder.
  Write("picked.txt", "picked");
  Override p{"m2", false, 404, {}, (root_ / "picked.txt").string()};
  auto copied = store->SaveOverride(ctx_, other->id, p);
  ASSERT_TRUE(copied) << copied.error().Message();
  EXPECT_EQ(Read("Other/m2.body.txt"), "picked");
  EXPECT_EQ(Read("Other/m2.override.json"),
            "{\n  \"mockId\": \"m2\",\n  \"enabled\": false,\n  \"status\": 404,\n"
            "  \"headers\": [],\n  \"bodyFile\": \"m2.body.txt\"\n}\n");
  Override bare{"m1", true, 200, {}, "m2.body.txt"};
  ASSERT_TRUE(store->SaveOverride(ctx_, other->id, bare));
  EXPECT_EQ(Read("Other/m1.body.txt"), "picked");

  // Refusals before anything is written.
  const auto before = Snapshot();
  Override outside{"m3", true, 200, {}, "../Errors/m-1.body.json"};
  auto refused = store->SaveOverride(ctx_, other->id, outside);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            "body file “../Errors/m-1.body.json” isn’t allowed: expected the name of a file next "
            "to the override");
  EXPECT_TRUE(store->SaveOverride(ctx_, other->id, {"m3", true, 700, {}, ""})
                  .error()
                  .Is(mocks::kStatusInvalid));
  EXPECT_EQ(store->SaveOverride(ctx_, other->id, {"", true, 200, {}, ""}).error().Key(),
            "platform.vault.error.override-no-mock-id");
  EXPECT_EQ(Snapshot(), before);

  // Deleting one override, then a deleted mock's everywhere.
  ASSERT_TRUE(store->DeleteOverride(ctx_, other->id, "m2"));
  EXPECT_FALSE(Exists("Other/m2.override.json"));
  EXPECT_FALSE(Exists("Other/m2.body.txt"));
  EXPECT_TRUE(store->DeleteOverride(ctx_, other->id, "m2").error().Is(mocks::kOverrideNotFound));
  ASSERT_TRUE(store->SaveOverride(ctx_, other->id, {"m/1", true, 200, {}, ""}));
  ASSERT_TRUE(store->DropOverrides(ctx_, "m/1"));
  EXPECT_FALSE(Exists("Errors/m-1.override.json"));
  EXPECT_FALSE(Exists("Errors/m-1.body.json"));
  EXPECT_FALSE(Exists("Other/m-1.override.json"));
  EXPECT_TRUE(Exists("Other/m1.override.json"));
}

TEST_F(CasesTest, FailedWritesLeaveThePreviousFiles) {
  auto store = Store(true);
  auto item = store->Create(ctx_, "Errors");
  ASSERT_TRUE(item) << item.error().Message();
  ASSERT_TRUE(store->SaveOverride(ctx_, item->id, {"m1", true, 200, {}, ""}, ReplaceBody("old")));
  const fs::path override_file = root_ / "Errors/m1.override.json";
  const fs::path case_file = root_ / "Errors/case.json";

  struct Case {
    std::string name;
    std::function<bool()> act;
  };
  const std::vector<Case> cases = {
      {"override with the same body name",
       [&] {
         return bool(
             store->SaveOverride(ctx_, item->id, {"m1", true, 200, {}, ""}, ReplaceBody("new")));
       }},
      {"override with another body type",
       [&] {
         return bool(store->SaveOverride(
             ctx_, item->id, {"m1", true, 200, {{"Content-Type", "application/json"}}, ""},
             ReplaceBody("{}")));
       }},
      {"override without its body",
       [&] {
         BodyChange remove;
         remove.mode = BodyRemove;
         return bool(store->SaveOverride(ctx_, item->id, {"m1", true, 200, {}, ""}, remove));
       }},
  };
  ASSERT_TRUE(testing::Immutable(override_file, true))
      << "the test needs a file system with immutable files";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = Snapshot();
    EXPECT_FALSE(c.act());
    EXPECT_EQ(Snapshot(), before);
  }
  testing::Immutable(override_file, false);

  // A case whose case.json can't be rewritten keeps its folder.
  ASSERT_TRUE(testing::Immutable(case_file, true));
  const auto before = Snapshot();
  auto renamed = store->Rename(ctx_, item->id, "Failures");
  testing::Immutable(root_ / "Failures/case.json", false);
  testing::Immutable(case_file, false);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(Snapshot(), before);
  auto again = store->Get(ctx_, item->id);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->name, "Errors");
}

}  // namespace
}  // namespace dravo::vault
