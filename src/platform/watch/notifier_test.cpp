/*
 * Runs Notifier against real folders and the kernel's own inotify queue. Each test adds watches,
 * changes files, and then collects the notifications with Drain, which also makes the notifier act
 * on moved folders. The cases cover the mapping of operations, the reach of a single watch,
 * refused targets, moves and a queue overflow.
 */
#include "platform/watch/notifier.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/watch/overflow_test.h"
#include "testing/temp_dir.h"

namespace dravo::watch {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder and a notifier with no watches yet; the tests add their own.
class NotifierTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-notifier"};
  void SetUp() override {
    dir_ = temp_.path();
    auto notifier = Notifier::New();
    ASSERT_TRUE(notifier.has_value()) << notifier.error().Message();
    notifier_.emplace(std::move(*notifier));
  }

  // Everything that arrives within a short wait after the last notification.
  std::vector<Notification> Drain(std::vector<l10n::Error>* failures = nullptr) {
    std::vector<Notification> out;
    std::vector<l10n::Error> errors;
    // Each poll waits up to 200 ms, and the first one that finds nothing ends the loop. Read
    // appends, so the results of several rounds end up in one list, in order.
    pollfd fd{notifier_->fd(), POLLIN, 0};
    while (::poll(&fd, 1, 200) > 0) notifier_->Read(out, errors);
    if (failures) *failures = std::move(errors);
    return out;
  }

  // Combines the operations of all notifications for one path, so a test need not depend on how
  // many notifications the kernel sends for one operation.
  static unsigned OpsFor(const std::vector<Notification>& notes, const std::string& path) {
    unsigned ops = 0;
    for (const Notification& n : notes) {
      if (n.path == path) ops |= n.ops;
    }
    return ops;
  }

  fs::path dir_;
  // A Notifier comes only from New(), which can fail, so it is filled in by SetUp, where a failed
  // assertion stops the test.
  std::optional<Notifier> notifier_;
};

TEST_F(NotifierTest, ReportsEachKindOfOperationByPath) {
  ASSERT_TRUE(notifier_->Add(dir_.string()).has_value());
  std::string a = (dir_ / "a.json").string();
  std::string b = (dir_ / "b.json").string();
  { std::ofstream(a) << "{}"; }
  ::chmod(a.c_str(), 0600);
  fs::rename(a, b);
  fs::remove(b);
  auto notes = Drain();
  // The comparison is exact, so an unexpected operation fails as well. For `a` the bits are 1 + 2
  // + 16 + 8 = 27, for `b` 1 + 4 = 5: a rename is kRename for the old name and kCreate for the new
  // one.
  EXPECT_EQ(OpsFor(notes, a), kCreate | kWrite | kChmod | kRename);
  EXPECT_EQ(OpsFor(notes, b), kCreate | kRemove);
}

TEST_F(NotifierTest, WatchesOneFolderNotItsSubFolders) {
  // Made before the watch is added, as its creation would otherwise be reported by the parent.
  fs::create_directory(dir_ / "sub");
  ASSERT_TRUE(notifier_->Add(dir_.string()).has_value());
  { std::ofstream(dir_ / "sub" / "x.json") << "1"; }
  auto notes = Drain();
  EXPECT_TRUE(notes.empty());
}

TEST_F(NotifierTest, RefusesMissingFoldersFilesAndLinks) {
  { std::ofstream(dir_ / "file") << "x"; }
  fs::create_directory(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  // The file and the link are refused because the watch mask accepts folders only and follows no
  // link.
  for (const char* name : {"missing", "file", "link"}) {
    auto added = notifier_->Add((dir_ / name).string());
    EXPECT_FALSE(added.has_value()) << name;
  }
  EXPECT_TRUE(l10n::IsNotExist(notifier_->Add((dir_ / "missing").string()).error()));
  EXPECT_EQ(notifier_->watches(), 0u);
}

TEST_F(NotifierTest, FollowsAFolderMovedAndDropsOneMovedAway) {
  fs::create_directories(dir_ / "tree" / "a" / "sub");
  fs::create_directories(dir_ / "outside");
  for (auto p : {dir_ / "tree", dir_ / "tree" / "a", dir_ / "tree" / "a" / "sub"}) {
    ASSERT_TRUE(notifier_->Add(p.string()).has_value());
  }
  // Moved within the tree and added again under its new name, as the watcher does.
  fs::rename(dir_ / "tree" / "a", dir_ / "tree" / "b");
  // Must come before the next Drain. Adding the moved folder finds its old watch descriptor and
  // stores the new path under it, so when the move is read, the path leads to the same device and
  // inode and the watch is kept.
  ASSERT_TRUE(notifier_->Add((dir_ / "tree" / "b").string()).has_value());
  ASSERT_TRUE(notifier_->Add((dir_ / "tree" / "b" / "sub").string()).has_value());
  // Throws away the notifications of the move itself, leaving only those of the new file for the
  // checks.
  Drain();
  { std::ofstream(dir_ / "tree" / "b" / "sub" / "x.json") << "1"; }
  auto notes = Drain();
  EXPECT_NE(OpsFor(notes, (dir_ / "tree" / "b" / "sub" / "x.json").string()), 0u);
  EXPECT_EQ(OpsFor(notes, (dir_ / "tree" / "a" / "sub" / "x.json").string()), 0u);

  // Moved out of the tree: its watches end rather than report under the old names.
  fs::rename(dir_ / "tree" / "b", dir_ / "outside" / "b");
  // Nothing is added again this time. Reading the move finds that "tree/b" no longer leads to the
  // folder, which ends its watch and that of "tree/b/sub".
  Drain();
  // Only "tree" itself is left of the three watches.
  EXPECT_EQ(notifier_->watches(), 1u);
  { std::ofstream(dir_ / "outside" / "b" / "sub" / "y.json") << "1"; }
  for (const Notification& n : Drain()) {
    EXPECT_FALSE(n.path.starts_with((dir_ / "tree" / "b").string())) << n.path;
  }
}

TEST_F(NotifierTest, QueueOverflowArrivesAsAFailure) {
  const long limit = QueueLimit();
  if (limit == 0) GTEST_SKIP() << "no queue limit to fill";
  ASSERT_TRUE(notifier_->Add(dir_.string()).has_value());
  // Nothing is read while the queue fills, so the last notifications find no room.
  FloodQueue(dir_, limit);
  std::vector<l10n::Error> failures;
  auto notes = Drain(&failures);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].Is(kChangesLost)) << failures[0].Message();
  // What was queued before the overflow is still delivered.
  EXPECT_FALSE(notes.empty());
}

}  // namespace
}  // namespace dravo::watch
