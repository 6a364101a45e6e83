#include "platform/storage/vault/rule_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "l10n/lang.h"
#include "platform/storage/vault/test_folder.h"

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
  void SetUp() override { l10n::Set("en"); }
  fs::path Write(const std::string& name, const std::string& text) {
    return testing::TempFolder::Write(root_, name, text);
  }
  std::string Read(const std::string& name) { return testing::TempFolder::Read(root_ / name); }
  bool Exists(const std::string& name) { return fs::exists(root_ / name); }
  std::map<std::string, std::string> Snapshot() { return testing::TempFolder::Snapshot(root_); }
  testing::TempFolder temp_{"dravo-rules"};
  fs::path root_ = temp_.path();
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

namespace dravo::vault {
namespace {

mocks::Rule ReadOK(const fs::path& path) {
  auto rule = ReadRuleFile(path, ".mock.json");
  EXPECT_TRUE(rule) << rule.error().Message();
  return rule.value_or(mocks::Rule{});
}

std::string StoredBody(const fs::path& path) {
  auto body = ReadStoredBody(path);
  return body && !body->empty() ? body->filename().string() : "";
}

TEST_F(RuleFilesTest, SharedBodyStaysWithTheOtherRule) {
  struct Case {
    std::string name;
    std::string rule;      // the rule saved: "a" (the body carries its name) or "b"
    std::string new_file;  // its file afterwards; empty: deleted
    BodyChange change;
    std::string body;  // its body file afterwards
    std::string body_text;
  };
  const std::vector<Case> cases = {
      {"owner saved in place", "a", "a.mock.json", {}, "a.body.json", "shared"},
      {"other saved in place", "b", "b.mock.json", {}, "b.body.json", "shared"},
      {"owner renamed", "a", "c.mock.json", {}, "c.body.json", "shared"},
      {"other renamed", "b", "c.mock.json", {}, "c.body.json", "shared"},
      {"owner re-bodied", "a", "a.mock.json", ReplaceBody("{\"new\":1}"), "a 2.body.json",
       "{\"new\":1}"},
      {"other re-bodied", "b", "b.mock.json", ReplaceBody("new"), "b.body.json", "new"},
      {"owner loses its body", "a", "a.mock.json",
       [] {
         BodyChange c;
         c.mode = BodyRemove;
         return c;
       }(),
       "", ""},
      {"owner deleted", "a", "", {}, "", ""},
      {"other deleted", "b", "", {}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    fs::create_directories(root_);
    Write("a.body.json", "shared");
    Write("a.mock.json", Rule("id", "a.body.json", "id-a"));
    Write("b.mock.json", Rule("id", "a.body.json", "id-b"));
    const std::string other = c.rule == "a" ? "b.mock.json" : "a.mock.json";
    const fs::path file = root_ / (c.rule + ".mock.json");

    if (c.new_file.empty()) {
      ASSERT_TRUE(DeleteRuleFile(file, ".mock.json"));
      EXPECT_FALSE(Exists(c.rule + ".mock.json"));
    } else {
      mocks::Rule rule = ReadOK(file);
      rule.response.headers = {{"Content-Type", "application/json"}};
      auto saved = WriteRuleFile(file, root_ / c.new_file, ".mock.json", rule, c.change);
      ASSERT_TRUE(saved) << saved.error().Message();
      EXPECT_EQ(StoredBody(root_ / c.new_file), c.body);
      EXPECT_EQ(saved->response.body_file, c.body.empty() ? "" : (root_ / c.body).string());
      if (!c.body.empty()) {
        EXPECT_EQ(Read(c.body), c.body_text);
      }
      if (c.new_file != c.rule + ".mock.json") {
        EXPECT_FALSE(Exists(c.rule + ".mock.json"));
      }
    }
    EXPECT_EQ(StoredBody(root_ / other), "a.body.json");
    EXPECT_EQ(Read("a.body.json"), "shared");
  }
}

TEST_F(RuleFilesTest, KeepModeCarriesTheBodyAndCopiesGivenOnes) {
  Write("old.body.JSON", "{}");
  Write("old.mock.json", Rule("id", "old.body.JSON"));
  auto moved = WriteRuleFile(root_ / "old.mock.json", root_ / "sub/new.mock.json", ".mock.json",
                             ReadOK(root_ / "old.mock.json"), {});
  ASSERT_TRUE(moved) << moved.error().Message();
  EXPECT_EQ(moved->response.body_file, (root_ / "sub/new.body.json").string());
  EXPECT_EQ(Read("sub/new.body.json"), "{}");
  EXPECT_FALSE(Exists("old.mock.json"));
  EXPECT_FALSE(Exists("old.body.JSON"));

  // A new rule naming another file (a full path, or a bare name beside it) gets a copy.
  mocks::Rule rule = mocks::New("id-n", "n");
  Write("picked.png", "\x89PNG");
  rule.response.body_file = (root_ / "picked.png").string();
  auto picked = WriteRuleFile("", root_ / "n.mock.json", ".mock.json", rule, {});
  ASSERT_TRUE(picked) << picked.error().Message();
  EXPECT_EQ(StoredBody(root_ / "n.mock.json"), "n.body.png");
  EXPECT_EQ(Read("picked.png"), "\x89PNG");
  rule.response.body_file = "n.body.png";
  ASSERT_TRUE(WriteRuleFile("", root_ / "m.mock.json", ".mock.json", rule, {}));
  EXPECT_EQ(Read("m.body.png"), "\x89PNG");

  // Anything else is refused before a byte is written.
  const auto before = Snapshot();
  for (std::string bad : {"../x.body.json", "sub/new.body.json", ".hidden.body.json", "x.json"}) {
    rule.response.body_file = bad;
    auto refused = WriteRuleFile("", root_ / "r.mock.json", ".mock.json", rule, {});
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().Key(), "platform.vault.error.body-file-not-allowed");
    EXPECT_EQ(refused.error().Message(),
              "body file “" + bad +
                  "” isn’t allowed: expected the name of a file next to the "
                  "rule file");
  }
  EXPECT_EQ(Snapshot(), before);

  // A stored body that is no bare name reads as none and is written as none.
  Write("p.mock.json", Rule("id", "../x.body.json"));
  mocks::Rule unsafe = ReadOK(root_ / "p.mock.json");
  EXPECT_EQ(unsafe.response.body_file, "");
  ASSERT_TRUE(
      WriteRuleFile(root_ / "p.mock.json", root_ / "p.mock.json", ".mock.json", unsafe, {}));
  EXPECT_EQ(Read("p.mock.json").find("bodyFile"), std::string::npos);
}

TEST_F(RuleFilesTest, FailedRuleWriteLeavesTheOldRuleAndBody) {
  struct Case {
    std::string name;
    std::string target;  // the new file name
    std::string old_body;
    BodyChange change;
    bool block_in_place;  // the rule file itself can't be replaced
  };
  BodyChange remove;
  remove.mode = BodyRemove;
  const std::vector<Case> cases = {
      {"rename, body carried", "b.mock.json", "a.body.json", {}, false},
      {"rename, new body", "b.mock.json", "a.body.json", ReplaceBody("new"), false},
      {"same body name rewritten", "a.mock.json", "a.body.json", ReplaceBody("{\"v\":2}"), true},
      {"body of another type", "a.mock.json", "a.body.txt", ReplaceBody("{\"v\":2}"), true},
      {"body copied in", "a.mock.json", "a.body.json", CopyBody("/dev/null"), true},
      {"body removed", "a.mock.json", "a.body.json", remove, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    fs::create_directories(root_);
    Write(c.old_body, "old body");
    const fs::path file = Write("a.mock.json", Rule("id", c.old_body));
    Write("picked.json", "{\"v\":3}");
    BodyChange change = c.change;
    if (change.mode == BodyCopy) change.source = root_ / "picked.json";
    // A folder where the renamed rule file should go, or a rule file that can't be replaced.
    if (c.block_in_place) {
      ASSERT_TRUE(testing::Immutable(file, true))
          << "the test needs a file system with immutable files";
    } else {
      Write(c.target + "/keep", "");
    }
    const auto before = Snapshot();

    mocks::Rule rule = ReadOK(file);
    rule.response.headers = {{"Content-Type", "application/json"}};
    auto saved = WriteRuleFile(file, root_ / c.target, ".mock.json", rule, change);
    if (c.block_in_place) testing::Immutable(file, false);
    ASSERT_FALSE(saved);
    EXPECT_EQ(Snapshot(), before);  // no new body, no backup left behind
  }
}

TEST_F(RuleFilesTest, InlineBodyIsConvertedOnlyWhenRewritingIsAllowed) {
  const std::string legacy =
      "{\"id\":\"l\",\"name\":\"Legacy\",\"enabled\":true,\"match\":{\"path\":\"/x\"},"
      "\"response\":{\"status\":200,\"body\":\"hello\",\"extra\":1}}";
  const fs::path file = Write("legacy.mock.json", legacy);

  // Not trusted: the file stays byte for byte, the body is served from a private copy.
  BodyStage stage;
  auto staged = ReadRuleFile(file, ".mock.json", {.rewrite = false, .stage = &stage});
  ASSERT_TRUE(staged) << staged.error().Message();
  EXPECT_EQ(Read("legacy.mock.json"), legacy);
  EXPECT_FALSE(Exists("legacy.body.txt"));
  ASSERT_FALSE(staged->response.body_file.empty());
  EXPECT_FALSE(staged->response.body_file.starts_with(root_.string()));
  std::ifstream in(staged->response.body_file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
  // Saving it then keeps the body in a file of its own.
  ASSERT_TRUE(WriteRuleFile(file, file, ".mock.json", *staged, {}));
  EXPECT_EQ(Read("legacy.body.txt"), "hello");
  EXPECT_EQ(StoredBody(file), "legacy.body.txt");

  // Trusted: converted in place.
  Write("legacy.mock.json", legacy);
  fs::remove(root_ / "legacy.body.txt");
  auto converted = ReadRuleFile(file, ".mock.json", {.rewrite = true});
  ASSERT_TRUE(converted) << converted.error().Message();
  EXPECT_EQ(converted->response.body_file, (root_ / "legacy.body.txt").string());
  EXPECT_EQ(Read("legacy.body.txt"), "hello");
  EXPECT_EQ(Read("legacy.mock.json"),
            "{\n  \"id\": \"l\",\n  \"name\": \"Legacy\",\n  \"enabled\": true,\n  \"match\": {\n"
            "    \"method\": \"\",\n    \"host\": \"\",\n    \"path\": \"/x\"\n  },\n"
            "  \"response\": {\n    \"status\": 200,\n    \"headers\": [],\n"
            "    \"delayMs\": 0,\n    \"bodyFile\": \"legacy.body.txt\"\n  }\n}\n");

  // An empty inline body, or one beside a usable body file, converts nothing.
  for (std::string text :
       {std::string("{\"id\":\"e\",\"response\":{\"body\":\"\"}}"),
        std::string("{\"id\":\"e\",\"response\":{\"body\":\"x\",\"bodyFile\":\"e.body.txt\"}}")}) {
    Write("e.mock.json", text);
    ASSERT_TRUE(ReadRuleFile(root_ / "e.mock.json", ".mock.json", {.rewrite = true}));
    EXPECT_EQ(Read("e.mock.json"), text);
  }
}

TEST(StatusLiftTest, EachFileAndStatusIsToldOnce) {
  l10n::Set("en");
  StatusLift lift;
  std::vector<std::pair<std::string, int>> told;
  lift.Lifted("/w/a.mock.json", 101);  // no callback yet: nothing recorded
  lift.ReportLiftedStatus([&](const fs::path& p, int s) { told.emplace_back(p.string(), s); });
  for (auto [path, status] : std::vector<std::pair<std::string, int>>{{"/w/a.mock.json", 101},
                                                                      {"/w/a.mock.json", 101},
                                                                      {"/w/a.mock.json", 0},
                                                                      {"/w/a.mock.json", 102},
                                                                      {"/w/b.mock.json", 101},
                                                                      {"/w/a.mock.json", 102}}) {
    lift.Lifted(path, status);
  }
  EXPECT_EQ(told, (std::vector<std::pair<std::string, int>>{
                      {"/w/a.mock.json", 101}, {"/w/a.mock.json", 102}, {"/w/b.mock.json", 101}}));

  for (auto [status, want, lifted] : std::vector<std::tuple<int, int, int>>{
           {99, 99, 0}, {100, 200, 100}, {101, 200, 101}, {199, 200, 199}, {200, 200, 0}}) {
    mocks::Rule rule;
    rule.response.status = status;
    EXPECT_EQ(LiftRule(rule), lifted) << status;
    EXPECT_EQ(rule.response.status, want) << status;
  }
  EXPECT_EQ(LiftedNotice(101),
            "status code 101 raised to 200: the mock doesn’t send 1xx responses");
}

}  // namespace
}  // namespace dravo::vault
