#include "platform/storage/vault/rule_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "l10n/lang.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;

const std::string kX = "6a1f0c1e-9a43-4c4e-8f0b-2b7f2f0f9d10";

std::string Rule(const std::string& id_member, const std::string& body_file,
                 const std::string& id = kX) {
  return "{\n  \"" + id_member + "\": \"" + id +
         "\",\n  \"response\": {\n    \"status\": 200,\n    \"bodyFile\": \"" + body_file +
         "\"\n  }\n}\n";
}

class RuleFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    l10n::Set("en");
    char tmpl[] = "/tmp/dravo-rules-XXXXXX";
    root_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path Write(const std::string& name, const std::string& text) {
    fs::create_directories((root_ / name).parent_path());
    std::ofstream(root_ / name, std::ios::binary) << text;
    return root_ / name;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(root_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) { return fs::exists(root_ / name); }
  fs::path root_;
};

TEST_F(RuleFilesTest, RepairedCopyGetsItsOwnBody) {
  const std::string original = Rule("id", "login.body.json");
  Write("login.mock.json", original);
  Write("login copy.mock.json", original);
  Write("login.body.json", "{\"token\": 1}");

  CopyRepair repair;
  repair.RepairCopiesWhen([] { return true; }, nullptr);
  Ledger ledger;
  Resolver resolver(root_, ledger, repair, FixRule(".mock.json"));
  resolver.Add(kX, root_ / "login copy.mock.json");
  resolver.Add(kX, root_ / "login.mock.json");
  auto result = resolver.Resolve();

  const std::string derived = CopyID(kX, "login copy.mock.json");
  EXPECT_EQ(result[root_ / "login.mock.json"], kX);
  EXPECT_EQ(result[root_ / "login copy.mock.json"], derived);
  std::string repaired = original;
  repaired.replace(repaired.find(kX), kX.size(), derived);
  repaired.replace(repaired.find("login.body.json"), 15, "login copy.body.json");
  EXPECT_EQ(Read("login copy.mock.json"), repaired);
  EXPECT_EQ(Read("login copy.body.json"), "{\"token\": 1}");
  EXPECT_EQ(Read("login.mock.json"), original);
  EXPECT_EQ(Read("login.body.json"), "{\"token\": 1}");
}

TEST_F(RuleFilesTest, CopyKeepsTheSharedBodyWhenItsOwnNameIsTaken) {
  FixFunc fix = FixRule(".mock.json");
  Write("a.body.JSON", "shared");
  Write("b.body.json", "someone else's");  // the copy's own body name is taken
  Write("b.mock.json", Rule("id", "a.body.JSON"));
  ASSERT_TRUE(fix(root_ / "b.mock.json", "new-id"));
  EXPECT_EQ(Read("b.mock.json"), Rule("id", "a.body.JSON", "new-id"));
  EXPECT_EQ(Read("b.body.json"), "someone else's");

  // A body already named for the rule, a missing source, an unsafe reference: only the id.
  for (std::string reference : {"c.body.txt", "missing.body.txt", "../outside.body.txt"}) {
    Write("c.mock.json", Rule("id", reference));
    ASSERT_TRUE(fix(root_ / "c.mock.json", "c-id")) << reference;
    EXPECT_EQ(Read("c.mock.json"), Rule("id", reference, "c-id"));
    EXPECT_FALSE(Exists("c.body.txt")) << reference;
  }
}

TEST_F(RuleFilesTest, FailedRewriteLeavesNoBodyBehind) {
  // The decoder accepts "ID" for "id", the byte-exact rewrite does not.
  const std::string rule = Rule("ID", "a.body.json");
  Write("a.body.json", "{}");
  Write("b.mock.json", rule);
  auto r = FixRule(".mock.json")(root_ / "b.mock.json", "new-id");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "b.mock.json, field id: the file has no field");
  EXPECT_EQ(Read("b.mock.json"), rule);
  EXPECT_FALSE(Exists("b.body.json"));
}

TEST_F(RuleFilesTest, DeleteKeepsBodiesOtherRulesStillName) {
  Write("shared.body.json", "{}");
  Write("a.mock.json", Rule("id", "shared.body.json"));
  Write("b.mock.json", Rule("id", "shared.body.json"));
  Write("c.endpoint.json", Rule("id", "shared.body.json"));  // another kind doesn't count
  Write("sub/d.mock.json", Rule("id", "shared.body.json"));  // nor another folder

  ASSERT_TRUE(DeleteRuleFile(root_ / "a.mock.json", ".mock.json"));
  EXPECT_FALSE(Exists("a.mock.json"));
  EXPECT_TRUE(Exists("shared.body.json"));
  ASSERT_TRUE(DeleteRuleFile(root_ / "b.mock.json", ".mock.json"));
  EXPECT_FALSE(Exists("shared.body.json"));

  // Bodies are only ever removed inside the rule's folder.
  Write("sub/e.mock.json", Rule("id", "../outside.body.json"));
  Write("outside.body.json", "{}");
  ASSERT_TRUE(DeleteRuleFile(root_ / "sub/e.mock.json", ".mock.json"));
  EXPECT_TRUE(Exists("outside.body.json"));

  // A rule without a body file, and one whose body is already gone.
  Write("f.mock.json", "{\"id\": \"f\"}");
  EXPECT_TRUE(DeleteRuleFile(root_ / "f.mock.json", ".mock.json"));
  Write("g.mock.json", Rule("id", "g.body.json"));
  EXPECT_TRUE(DeleteRuleFile(root_ / "g.mock.json", ".mock.json"));

  auto missing = DeleteRuleFile(root_ / "h.mock.json", ".mock.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Key(), "platform.vault.error.delete");
  EXPECT_EQ(missing.error().Text(), "couldn’t delete h");
}

}  // namespace
}  // namespace dravo::vault
