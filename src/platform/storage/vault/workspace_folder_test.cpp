#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "domain/mocks/errors.h"
#include "l10n/lang.h"
#include "platform/storage/vault/layout.h"
#include "platform/storage/vault/legacy.h"
#include "platform/storage/vault/lock.h"
#include "platform/storage/vault/manifest.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;
using l10n::Result;

class WorkspaceFolderTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-ws"};
  void SetUp() override {
    l10n::Set("en");
    root_ = temp_.path();
    dir_ = (root_ / "Payments").string();
  }

  static std::string Read(const std::filesystem::path& path) {
    return dravo::testing::ReadFile(path);
  }
  static void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  Result<void> WriteDefault() {
    return WriteWorkspace("4f1c", "Payments", dir_, base::Time{std::chrono::milliseconds{1500}}, "",
                          {});
  }

  fs::path root_;
  std::string dir_;
};

TEST_F(WorkspaceFolderTest, WriteCreatesTheLayoutAndReadGivesItBack) {
  ASSERT_TRUE(WriteDefault());
  Layout layout(dir_);
  EXPECT_EQ(Read(layout.IgnoreFile()), "*\n!.gitignore\n!workspace.json\n");
  EXPECT_EQ(Read(layout.IgnoreFile()).size(), 30u);
  for (const char* name : {"collections", "environments", "notes", "mocks", "mock-servers"}) {
    EXPECT_TRUE(fs::is_directory(fs::path(dir_) / name)) << name;
  }
  EXPECT_FALSE(fs::exists(layout.Cases()));
  EXPECT_EQ(Read(layout.Manifest()),
            "{\n  \"format\": 1,\n  \"id\": \"4f1c\",\n  \"name\": \"Payments\",\n"
            "  \"createdAt\": \"1970-01-01T00:00:01.5Z\"\n}\n");
  struct stat st;
  ASSERT_EQ(::stat(layout.Manifest().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_TRUE(IsWorkspace(dir_ + "/"));

  auto w = ReadWorkspace(dir_ + "/./");
  ASSERT_TRUE(w) << w.error().Message();
  EXPECT_EQ(w->id, "4f1c");
  EXPECT_EQ(w->name, "Payments");
  EXPECT_EQ(w->directory, dir_);
  EXPECT_EQ(w->created_at, base::Time{std::chrono::milliseconds{1500}});
  EXPECT_EQ(w->capture, workspace::InterceptEverything());
  EXPECT_FALSE(w->trusted);
}

TEST_F(WorkspaceFolderTest, ServiceFolderIsTheOwnersAloneAndTheZeroTimeIsYearOne) {
  ASSERT_TRUE(WriteWorkspace("4f1c", "Payments", dir_, base::Time{}, "", {}));
  Layout layout(dir_);
  EXPECT_NE(Read(layout.Manifest()).find("\"createdAt\": \"0001-01-01T00:00:00Z\""),
            std::string::npos);
  EXPECT_EQ(ReadWorkspace(dir_)->created_at, base::Time{});
  struct stat st;
  ASSERT_EQ(::stat(layout.MetaDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder made open before is tightened when the workspace is locked for opening.
  ASSERT_EQ(::chmod(layout.MetaDir().c_str(), 0755), 0);
  auto lock = LockWorkspace(dir_);
  ASSERT_TRUE(lock) << lock.error().Message();
  ASSERT_EQ(::stat(layout.MetaDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(WorkspaceFolderTest, CaptureRulesRoundTrip) {
  ASSERT_TRUE(WriteWorkspace("id", "P", dir_, {}, "exclude", {"API.test", "b.test"}));
  Layout layout(dir_);
  EXPECT_NE(Read(layout.Manifest())
                .find("\"capture\": {\n    \"mode\": \"exclude\",\n    "
                      "\"hosts\": [\n      \"API.test\",\n"),
            std::string::npos);
  auto w = ReadWorkspace(dir_);
  ASSERT_TRUE(w) << w.error().Message();
  EXPECT_EQ(w->capture.mode, "exclude");
  EXPECT_EQ(w->capture.hosts, (std::vector<std::string>{"api.test", "b.test"}));

  ASSERT_TRUE(WriteWorkspace("id", "P", dir_, {}, "exclude", {}));
  EXPECT_NE(Read(layout.Manifest()).find("\"hosts\": null"), std::string::npos);
  ASSERT_TRUE(WriteWorkspace("id", "P", dir_, {}, "all", {"a.test"}));
  EXPECT_EQ(Read(layout.Manifest()).find("capture"), std::string::npos);
}

TEST_F(WorkspaceFolderTest, ManifestProblems) {
  Layout layout(dir_);
  EXPECT_TRUE(ReadWorkspace(dir_).error().Is(workspace::kNotWorkspace));
  fs::create_directories(layout.Collections());
  EXPECT_FALSE(IsWorkspace(dir_));
  struct Case {
    std::string manifest;
    std::string message;
  };
  std::string path = layout.Manifest().string();
  const Case cases[] = {
      {R"({"format": 2, "id": "x", "name": "n"})",
       "the workspace was created by a newer version of Dravo (format 2): update the app"},
      {R"({"format": 1, "id": "", "name": "n"})",
       "the workspace description " + path + " has no id"},
      {R"({"id": "x", "name": "  "})", "workspace description " + path + ": workspace has no name"},
      {R"({"id": "x", "name": "n", "capture": {"mode": "include", "hosts": []}})",
       "recording settings in " + path + ": in “Only selected” mode, add at least one host"},
      {R"({"id": "x", "name": "n", "createdAt": "yesterday"})",
       "couldn’t parse workspace.json: JSON can’t be parsed"},
      {R"({"id": "x", "name": 5})", "couldn’t parse workspace.json: field “name” expects a string"},
  };
  for (const auto& c : cases) {
    Write(layout.Manifest(), c.manifest);
    auto w = ReadWorkspace(dir_);
    ASSERT_FALSE(w) << c.manifest;
    EXPECT_EQ(w.error().Message(), c.message);
  }
  Write(layout.Manifest(), R"({"ID": "x", "Name": "n", "extra": true})");
  auto w = ReadWorkspace(dir_);
  ASSERT_TRUE(w) << w.error().Message();  // no format member: version 1
  EXPECT_EQ(w->id, "x");
}

TEST_F(WorkspaceFolderTest, ServiceEntriesOfTheWrongKindAreRefused) {
  Layout layout(dir_);
  fs::create_directories(root_ / "elsewhere");
  struct Case {
    std::function<void()> spoil;
    std::string relative;
  };
  const Case cases[] = {
      {[&] {
         fs::create_directories(layout.MetaDir());
         fs::create_directory_symlink(root_ / "elsewhere", layout.Bodies());
       },
       ".varnholt/bodies"},
      {[&] { fs::create_directories(layout.Database()); }, ".varnholt/workspace.db"},
      {[&] { fs::create_symlink(root_ / "elsewhere", layout.Root() / "notes"); }, "notes"},
      {[&] {
         fs::create_directories(layout.MetaDir());
         ::mkfifo((layout.Database().string() + "-wal").c_str(), 0600);
       },
       ".varnholt/workspace.db-wal"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    c.spoil();
    std::string want = kSymlinkWhereService.Message() + " (" + c.relative + ")";
    auto checked = CheckLayout(dir_);
    ASSERT_FALSE(checked) << c.relative;
    EXPECT_EQ(checked.error().Message(), want);
    EXPECT_TRUE(checked.error().Is(kSymlinkWhereService));
    EXPECT_TRUE(ReadWorkspace(dir_).error().Is(kSymlinkWhereService));
    EXPECT_TRUE(WriteDefault().error().Is(kSymlinkWhereService));
  }
  EXPECT_FALSE(fs::exists(root_ / "elsewhere/.gitignore"));
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

TEST_F(WorkspaceFolderTest, LockIsExclusiveAcrossProcessesAndHandles) {
  Layout layout(dir_);
  EXPECT_TRUE(CheckLayout(dir_));  // nothing there yet
  auto lock = LockWorkspace(dir_);
  ASSERT_TRUE(lock) << lock.error().Message();
  EXPECT_TRUE(fs::is_regular_file(layout.Lock()));
  auto second = LockWorkspace(dir_);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().Is(kOpenElsewhere));
  EXPECT_EQ(second.error().Message(),
            "the workspace folder is already open in another program on this computer. Close it "
            "there and try again");
  lock->Release();
  lock->Release();  // once is enough

  // Another process holding the lock refuses this one until it ends.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto held = LockWorkspace(dir_);
    char c = held ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_TRUE(LockWorkspace(dir_).error().Is(kOpenElsewhere));
  (void)!::write(done[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  auto after = LockWorkspace(dir_);
  EXPECT_TRUE(after) << after.error().Message();
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

TEST_F(WorkspaceFolderTest, LockRefusesALinkedLockFile) {
  Layout layout(dir_);
  fs::create_directories(layout.MetaDir());
  Write(root_ / "target.lock", "");
  fs::create_symlink(root_ / "target.lock", layout.Lock());
  auto lock = LockWorkspace(dir_);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().Message(), kSymlinkWhereService.Message() + " (.varnholt/workspace.lock)");
}

TEST_F(WorkspaceFolderTest, EmptyFolders) {
  EXPECT_TRUE(*IsEmptyDirectory(root_ / "missing"));
  fs::create_directories(dir_);
  EXPECT_TRUE(*IsEmptyDirectory(dir_));
  Write(fs::path(dir_) / ".DS_Store", "");
  EXPECT_TRUE(*IsEmptyDirectory(dir_));
  Write(fs::path(dir_) / "a", "");
  EXPECT_FALSE(*IsEmptyDirectory(dir_));
  auto not_folder = IsEmptyDirectory(fs::path(dir_) / "a");
  ASSERT_FALSE(not_folder);
  EXPECT_EQ(not_folder.error().Key(), "platform.vault.error.read-folder-2");
}

TEST_F(WorkspaceFolderTest, LegacyLocalState) {
  Layout layout(dir_);
  auto none = ReadLegacyLocalState(dir_);
  EXPECT_FALSE(none.error);
  EXPECT_TRUE(none.value.mock_servers.empty());
  Write(layout.LocalState(),
        R"({"activeEnvironment": "env-1", "mockServers": {"s1": {"chaosProfile": "slow"},
            "s2": {"running": true, "network": 3}}})");
  auto read = ReadLegacyLocalState(dir_);
  ASSERT_TRUE(read.error);  // network is not a boolean
  EXPECT_EQ(read.value.active_environment, "env-1");
  EXPECT_FALSE(read.value.mock_servers["s1"].Empty());
  EXPECT_TRUE(read.value.mock_servers["s2"].running);
  EXPECT_TRUE(LocalMockServer{}.Empty());
}

TEST_F(WorkspaceFolderTest, LegacyBreakpointsKeepValidRulesInOrder) {
  Layout layout(dir_);
  auto missing = ReadLegacyBreakpoints(dir_);
  ASSERT_TRUE(missing.error);
  EXPECT_TRUE(l10n::IsNotExist(*missing.error));
  EXPECT_TRUE(missing.value.enabled);
  EXPECT_TRUE(missing.value.rules.empty());

  Write(layout.Breakpoints(), R"({"enabled": false, "rules": [
    {"id": "a", "enabled": true, "match": {"method": " get ", "host": "API.Test:8443",
     "path": " /v1/** ", "conditions": [{"source": "query", "name": "x", "value": "1"}]},
     "request": true},
    {"enabled": true, "match": {"path": "/no-id"}, "request": true},
    {"id": "c", "match": {"path": "/no-stage"}},
    {"id": "d", "match": {"path": "no-slash"}, "response": true},
    {"id": "e", "match": {"method": "FETCH", "path": "/"}, "response": true},
    {"id": "f", "match": {"host": "[::1]", "path": "/x"}, "response": true}]})");
  auto read = ReadLegacyBreakpoints(dir_);
  ASSERT_FALSE(read.error) << read.error->Message();
  EXPECT_FALSE(read.value.enabled);
  ASSERT_EQ(read.value.rules.size(), 2u);
  const auto& a = read.value.rules[0];
  EXPECT_EQ(a.id, "a");
  EXPECT_EQ(a.match.method, "GET");
  EXPECT_EQ(a.match.host, "api.test");
  EXPECT_EQ(a.match.path, "/v1/**");
  EXPECT_TRUE(a.match.conditions.empty());
  EXPECT_EQ(read.value.rules[1].id, "f");
  EXPECT_EQ(read.value.rules[1].match.host, "::1");
  // What is dropped is said, rule by rule.
  std::vector<std::string> problems;
  for (const auto& p : read.problems) {
    EXPECT_EQ(p.path, layout.Breakpoints().string());
    problems.push_back(p.message);
  }
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "breakpoint rule 2 skipped: the rule has no id",
                          "breakpoint rule 3 skipped: " + mocks::kBreakpointStage.Message(),
                          "breakpoint rule 4 skipped: path must start with “/”, for example "
                          "/api/v1/users or /api/*/profile",
                          "breakpoint rule 5 skipped: invalid method",
                      }));

  Write(layout.Breakpoints(), "{}");
  read = ReadLegacyBreakpoints(dir_);
  EXPECT_FALSE(read.error);
  EXPECT_TRUE(read.value.enabled);
  Write(layout.Breakpoints(), R"({"rules": [)");
  read = ReadLegacyBreakpoints(dir_);
  ASSERT_TRUE(read.error);
  EXPECT_EQ(read.error->Message(),
            "couldn’t parse breakpoints.json: JSON ends too early: closing brackets or quotes are "
            "missing");
  EXPECT_TRUE(read.value.enabled);
}

}  // namespace
}  // namespace dravo::vault
