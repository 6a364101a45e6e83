#include "platform/storage/vault/mocks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>

#include "domain/mocks/errors.h"
#include "l10n/lang.h"
#include "platform/storage/vault/test_folder.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;

const std::string kA = "0b7c3a52-5b8e-4f0e-9d52-6f7a1c2d3e4f";

// A workspace folder under version control; `mocks` is its mocks folder.
class MocksTest : public ::testing::Test {
 protected:
  void SetUp() override { l10n::Set("en"); }

  fs::path Write(const std::string& name, const std::string& text) {
    return testing::TempFolder::Write(root_, name, text);
  }
  std::string Read(const std::string& name) { return testing::TempFolder::Read(root_ / name); }
  bool Exists(const std::string& name) { return fs::exists(root_ / name); }
  std::string Git(const std::string& args) {
    auto [out, ok] = testing::Git(workspace_, args);
    EXPECT_TRUE(ok) << args << "\n" << out;
    return out;
  }
  void Commit() { ASSERT_TRUE(testing::CommitAll(workspace_)); }
  // A store as the session builds it.
  std::unique_ptr<Mocks> Store(bool trusted) {
    auto store = std::make_unique<Mocks>(root_);
    store->RepairCopiesWhen(
        [trusted] { return trusted; },
        [](const fs::path& p, const l10n::Error& e) { ADD_FAILURE() << p << ": " << e.Message(); });
    return store;
  }
  static std::string File(const std::string& id, const std::string& name, int status = 200,
                          const std::string& body_file = "") {
    return "{\"id\":\"" + id + "\",\"name\":\"" + name +
           "\",\"enabled\":true,\"match\":{\"path\":\"/x\"},\"response\":{\"status\":" +
           std::to_string(status) +
           (body_file.empty() ? "" : ",\"bodyFile\":\"" + body_file + "\"") + "}}";
  }

  base::Context ctx_;
  testing::TempFolder temp_{"dravo-mocks"};
  fs::path workspace_ = temp_.path();
  fs::path root_ = workspace_ / "mocks";
};

TEST_F(MocksTest, FilesAreNamedByTheSlugOfTheName) {
  auto store = Store(true);
  struct Case {
    std::string id, name, file;
  } cases[] = {
      {kA, "Orders / Beta", "Orders - Beta.mock.json"},
      {"id-2", "Orders / Beta", "Orders - Beta 2.mock.json"},
      {"id-3", "***", "untitled.mock.json"},
      {"id-4", "con", "con_.mock.json"},
  };
  for (const auto& c : cases) {
    auto saved = store->Save(ctx_, mocks::New(c.id, c.name), ReplaceBody("{}"));
    ASSERT_TRUE(saved) << c.name << ": " << saved.error().Message();
    EXPECT_TRUE(Exists(c.file)) << c.name;
  }
  EXPECT_EQ(Read("Orders - Beta.mock.json"),
            "{\n  \"id\": \"" + kA +
                "\",\n  \"name\": \"Orders / Beta\",\n  \"enabled\": true,\n  \"match\": {\n"
                "    \"method\": \"\",\n    \"host\": \"\",\n    \"path\": \"/\"\n  },\n"
                "  \"response\": {\n    \"status\": 200,\n    \"headers\": [\n      {\n"
                "        \"name\": \"Content-Type\",\n        \"value\": \"application/json\"\n"
                "      }\n    ],\n    \"delayMs\": 0,\n"
                "    \"bodyFile\": \"Orders - Beta.body.json\"\n  }\n}\n");

  // A new name moves the file and its body; the same slug keeps both in place.
  auto rule = store->Get(ctx_, kA);
  ASSERT_TRUE(rule) << rule.error().Message();
  rule->name = "Orders";
  auto renamed = store->Save(ctx_, *rule);
  ASSERT_TRUE(renamed) << renamed.error().Message();
  EXPECT_EQ(renamed->response.body_file, (root_ / "Orders.body.json").string());
  EXPECT_FALSE(Exists("Orders - Beta.mock.json"));
  EXPECT_FALSE(Exists("Orders - Beta.body.json"));
  EXPECT_EQ(Read("Orders.body.json"), "{}");
  rule->name = " Orders ";
  ASSERT_TRUE(store->Save(ctx_, *rule));
  EXPECT_TRUE(Exists("Orders.mock.json"));

  auto listed = store->List(ctx_);
  ASSERT_TRUE(listed);
  std::vector<std::string> names;
  for (const auto& r : *listed) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"***", "con", "Orders", "Orders / Beta"}));

  ASSERT_TRUE(store->Delete(ctx_, kA));
  EXPECT_FALSE(Exists("Orders.mock.json"));
  EXPECT_FALSE(Exists("Orders.body.json"));
  EXPECT_TRUE(store->Get(ctx_, kA).error().Is(mocks::kMockNotFound));
  EXPECT_EQ(store->Save(ctx_, mocks::New("", "x")).error().Key(),
            "platform.vault.error.mock-no-id");
}

TEST_F(MocksTest, InlineBodiesAreRewrittenOnlyInATrustedWorkspace) {
  const std::string legacy = "{\"id\":\"" + kA +
                             "\",\"name\":\"Legacy\",\"enabled\":true,\"match\":{\"path\":\"/x\"},"
                             "\"response\":{\"status\":200,\"body\":\"hello\"}}";
  Write("legacy.mock.json", legacy);
  Commit();

  for (bool trusted : {false, true}) {
    SCOPED_TRACE(trusted ? "trusted" : "untrusted");
    auto store = Store(trusted);
    auto listing = store->ListWithProblems(ctx_);
    ASSERT_TRUE(listing) << listing.error().Message();
    ASSERT_EQ(listing->rules.size(), 1u);
    EXPECT_TRUE(listing->problems.empty());
    const std::string body = listing->rules[0].response.body_file;
    std::ifstream in(body, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
    if (!trusted) {
      EXPECT_EQ(Git("status --porcelain"), "");
      EXPECT_EQ(Read("legacy.mock.json"), legacy);
      ASSERT_TRUE(store->Get(ctx_, kA));
      EXPECT_EQ(Git("status --porcelain"), "");
    } else {
      EXPECT_EQ(body, (root_ / "legacy.body.txt").string());
      EXPECT_EQ(Read("legacy.body.txt"), "hello");
      EXPECT_NE(Read("legacy.mock.json").find("\"bodyFile\": \"legacy.body.txt\""),
                std::string::npos);
      EXPECT_EQ(Read("legacy.mock.json").find("\"body\""), std::string::npos);
    }
  }
}

TEST_F(MocksTest, HandCopiedFilesGetIdentifiersOfTheirOwn) {
  Write("a.body.json", "{}");
  Write("a.mock.json", File(kA, "A", 200, "a.body.json"));
  Write("a copy.mock.json", File(kA, "A copy", 200, "a.body.json"));
  Commit();
  const std::string derived = CopyID(kA, "a copy.mock.json");

  for (bool trusted : {false, true}) {
    SCOPED_TRACE(trusted ? "trusted" : "untrusted");
    auto store = Store(trusted);
    auto listed = store->List(ctx_);
    ASSERT_TRUE(listed) << listed.error().Message();
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].id, kA);
    EXPECT_EQ((*listed)[1].id, derived);
    auto copy = store->Get(ctx_, derived);
    ASSERT_TRUE(copy) << copy.error().Message();
    EXPECT_EQ(copy->name, "A copy");
    if (!trusted) {
      EXPECT_EQ(Git("status --porcelain"), "");
    } else {
      EXPECT_NE(Read("a copy.mock.json").find(derived), std::string::npos);
      EXPECT_NE(Read("a copy.mock.json").find("a copy.body.json"), std::string::npos);
      EXPECT_EQ(Read("a copy.body.json"), "{}");
      EXPECT_EQ(Git("status --porcelain"),
                " M \"mocks/a copy.mock.json\"\n?? \"mocks/a copy.body.json\"\n");
    }
  }
}

// The shorter name keeps a repeated identifier, even when its file is the newer one; only the
// other file changes.
TEST_F(MocksTest, ARepeatedIdentifierStaysWithTheShorterNameWhateverTheTimes) {
  const fs::path longer = Write("orders from the shop.mock.json", File(kA, "Orders"));
  fs::last_write_time(longer, fs::file_time_type::clock::now() - std::chrono::hours(1));
  Write("o.mock.json", File(kA, "Copy"));
  const std::string untouched = Read("o.mock.json");
  const std::string derived = CopyID(kA, "orders from the shop.mock.json");

  auto listing = Store(true)->ListWithProblems(ctx_);
  ASSERT_TRUE(listing) << listing.error().Message();
  std::map<std::string, std::string> ids;
  for (const auto& rule : listing->rules) ids[rule.name] = rule.id;
  EXPECT_EQ(ids, (std::map<std::string, std::string>{{"Copy", kA}, {"Orders", derived}}));
  EXPECT_EQ(Read("o.mock.json"), untouched);
  EXPECT_NE(Read("orders from the shop.mock.json").find(derived), std::string::npos);
  ASSERT_EQ(listing->problems.size(), 1u);
  EXPECT_EQ(listing->problems[0].path, (root_ / "orders from the shop.mock.json").string());
  EXPECT_EQ(listing->problems[0].message,
            "the same id as in “o.mock.json”: this copy got a new id");
  EXPECT_FALSE(listing->problems[0].blocking);
}

// A mock whose body file name can't be read answers without a body, and says why; so does a
// linked folder, which is never entered.
TEST_F(MocksTest, RefusedBodyFilesAndLinkedFoldersAreProblems) {
  testing::TempFolder outside("dravo-outside");
  Write("x.body.json", "{}");
  testing::TempFolder::Write(outside.path(), "x.body.json", "{}");
  fs::create_directories(root_ / "bodies");
  struct Case {
    std::string file, body_file;
  } cases[] = {
      {"a", "response.json"},
      {"b", "../x.body.json"},
      {"c", (outside.path() / "x.body.json").string()},
      {"d", "bodies"},
      {"e", "sub/x.body.json"},
  };
  for (const auto& c : cases)
    Write(c.file + ".mock.json", File("id-" + c.file, c.file, 200, c.body_file));
  Write("f.mock.json", File("id-f", "f", 200, "x.body.json"));
  fs::create_directory_symlink(outside.path(), root_ / "linked");

  auto listing = Store(true)->ListWithProblems(ctx_);
  ASSERT_TRUE(listing) << listing.error().Message();
  ASSERT_EQ(listing->rules.size(), 6u);
  for (const auto& rule : listing->rules) {
    EXPECT_EQ(rule.response.body_file, rule.name == "f" ? (root_ / "x.body.json").string() : "")
        << rule.name;
  }
  std::vector<std::string> messages;
  for (const auto& p : listing->problems) {
    messages.push_back(fs::path(p.path).filename().string() + ": " + p.message);
    EXPECT_FALSE(p.blocking);
  }
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    expected.push_back(c.file + ".mock.json: body file “" + c.body_file +
                       "” isn’t allowed: expected the name of a file next to the rule file");
  }
  expected.push_back("linked: folder skipped: a symbolic link instead of a folder");
  EXPECT_EQ(messages, expected);
}

TEST_F(MocksTest, UnusableFilesBecomeProblems) {
  auto store = Store(true);
  auto empty = store->ListWithProblems(ctx_);  // the folder is made
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_TRUE(fs::is_directory(root_));
  EXPECT_TRUE(empty->rules.empty() && empty->problems.empty());
  EXPECT_TRUE(store->Get(ctx_, kA).error().Is(mocks::kMockNotFound));

  Write("b-empty.mock.json", "");
  Write("c-status.mock.json", File("id-c", "c", 99));
  Write("d-lifted.mock.json", File("id-d", "Lifted", 101));
  Write("e-noid.mock.json", File("", "e"));
  Write("f-long.mock.json", "{\"id\":\"id-f\",\"name\":\"f\",\"description\":\"" +
                                std::string(2001, 'x') + "\",\"match\":{\"path\":\"/\"}}");
  Write("g-type.mock.json", "{\"id\":\"id-g\",\"name\":\"g\",\"response\":{\"status\":\"200\"}}");
  Write("h-syntax.mock.json", "{\n  \"id\": \"id-h\",\n  \"name\": \"ж\" x\n}");
  Write("a-ok.mock.json", File("id-a", "zeta"));
  Write("ignored.json", "{}");
  fs::create_directories(root_ / "sub.mock.json");

  std::vector<std::pair<std::string, int>> lifted;
  store->ReportLiftedStatus(
      [&](const fs::path& p, int s) { lifted.emplace_back(p.filename().string(), s); });
  for (int round = 0; round < 2; ++round) {
    auto listing = store->ListWithProblems(ctx_);
    ASSERT_TRUE(listing) << listing.error().Message();
    ASSERT_EQ(listing->rules.size(), 2u);
    EXPECT_EQ(listing->rules[0].name, "Lifted");
    EXPECT_EQ(listing->rules[0].response.status, 200);
    EXPECT_EQ(listing->rules[1].name, "zeta");
    std::vector<std::string> messages;
    for (const auto& p : listing->problems) {
      messages.push_back(fs::path(p.path).filename().string() + ": " + p.message);
      EXPECT_FALSE(p.blocking);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "b-empty.mock.json: mock skipped: the file is empty",
                            "c-status.mock.json: mock skipped: status code must be a number "
                            "from 200 to 599",
                            "e-noid.mock.json: mock skipped: the file has no id field",
                            "f-long.mock.json: mock skipped: description is longer than 2,000 "
                            "characters",
                            "g-type.mock.json: mock skipped: field “response.status” expects a "
                            "number",
                            "h-syntax.mock.json: mock skipped: JSON error at line 3, column 15",
                        }));
  }
  EXPECT_EQ(lifted, (std::vector<std::pair<std::string, int>>{{"d-lifted.mock.json", 101}}));
}

}  // namespace
}  // namespace dravo::vault
