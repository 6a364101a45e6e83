#include "platform/safefs/safefs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace dravo::safefs {
namespace {

namespace fs = std::filesystem;

class SafefsTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-safefs"};
  void SetUp() override { root_ = temp_.path(); }
  fs::path Put(const std::string& name, const std::string& bytes) {
    fs::path p = root_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  fs::path root_;
};

TEST_F(SafefsTest, ReadFileHonoursTheLimit) {
  fs::path p = Put("a.json", std::string(100, 'x'));
  auto exact = ReadFile(p, 100);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->size(), 100u);
  auto over = ReadFile(p, 99);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().Message(), "a.json: the file is too large");
  EXPECT_TRUE(over.error().Is(kTooLarge));
  auto missing = ReadFile(root_ / "none", 10);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(l10n::IsNotExist(missing.error()));
}

// The expected size only sizes the first read: a file larger than it was is still read whole,
// up to the maximum.
TEST_F(SafefsTest, ReadGoesPastAnExpectedSizeThatIsTooSmall) {
  const std::string bytes(200000, 'y');
  fs::path p = Put("grown.json", bytes);
  struct Case {
    std::size_t max, expected, want;
  } cases[] = {
      {300000, 10, 200000}, {300000, 0, 200000}, {5000, 10, 5000}, {300000, 200000, 200000}};
  for (const Case& c : cases) {
    auto file = Open(p);
    ASSERT_TRUE(file.has_value());
    auto read = file->Read(c.max, c.expected);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, bytes.substr(0, c.want)) << c.max << " " << c.expected;
  }
}

TEST_F(SafefsTest, RefusesLinksFoldersAndFifos) {
  fs::path target = Put("target", "x");
  fs::create_symlink(target, root_ / "link");
  auto link = Open(root_ / "link");
  ASSERT_FALSE(link.has_value());
  EXPECT_TRUE(link.error().Is(kSymbolicLink));
  EXPECT_EQ(link.error().Message(),
            "link: a symbolic link instead of a file or folder isn’t allowed");
  fs::create_directory(root_ / "dir");
  auto dir = Open(root_ / "dir");
  ASSERT_FALSE(dir.has_value());
  EXPECT_TRUE(dir.error().Is(kNotRegular));
  ASSERT_EQ(mkfifo((root_ / "fifo").c_str(), 0600), 0);
  auto fifo = ReadFile(root_ / "fifo", 10);
  ASSERT_FALSE(fifo.has_value());
  EXPECT_TRUE(fifo.error().Is(kNotRegular));
  EXPECT_TRUE(CheckFile(root_ / "missing").has_value());
  EXPECT_TRUE(CheckDir(root_ / "missing").has_value());
  EXPECT_TRUE(CheckDir(root_ / "dir").has_value());
  EXPECT_TRUE(CheckDir(root_ / "target").error().Is(kNotFolder));
  EXPECT_TRUE(CheckFile(root_ / "link").error().Is(kSymbolicLink));
}

TEST_F(SafefsTest, WriteNewNeverOverwrites) {
  fs::path p = Put("a.json", "old");
  auto r = WriteNew(p, "new", 0644);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("couldn’t create a.json: "));
  EXPECT_EQ(*ReadFile(p, 10), "old");
  ASSERT_TRUE(WriteNew(root_ / "b.json", "fresh", 0640).has_value());
  EXPECT_EQ(*ReadFile(root_ / "b.json", 10), "fresh");
}

TEST_F(SafefsTest, ReplaceIsAtomicAndKeepsPermissions) {
  fs::path p = Put("a.json", "old");
  ASSERT_EQ(chmod(p.c_str(), 0600), 0);
  ASSERT_TRUE(WriteFile(p, "new", 0644).has_value());
  EXPECT_EQ(*ReadFile(p, 10), "new");
  EXPECT_EQ(Lstat(p)->mode & 0777, 0600u);
  // A failing writer leaves the old file and no temporary file behind.
  auto failed = Replace(p, 0644, [](File& f) -> Result<void> {
    (void)f.Write("partial");
    return std::unexpected(l10n::Error::Plain("disk full"));
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), "couldn’t write a.json: disk full");
  EXPECT_EQ(*ReadFile(p, 10), "new");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(root_)) ++entries;
  EXPECT_EQ(entries, 1);
  // A link at the target is replaced by a file; what it pointed to is untouched.
  fs::path other = Put("other", "keep");
  fs::create_symlink(other, root_ / "l.json");
  ASSERT_TRUE(WriteFile(root_ / "l.json", "mine", 0644).has_value());
  EXPECT_FALSE(Lstat(root_ / "l.json")->IsSymlink());
  EXPECT_EQ(*ReadFile(other, 10), "keep");
  // Secrets end private whatever the old file allowed.
  fs::path key = Put("key.pem", "k");
  ASSERT_EQ(chmod(key.c_str(), 0644), 0);
  ASSERT_TRUE(WritePrivateFile(key, "secret").has_value());
  EXPECT_EQ(Lstat(key)->mode & 0777, 0600u);
}

// Files set aside within one second keep each other: none replaces an earlier backup.
TEST_F(SafefsTest, SetAsideNeverReplacesAnEarlierBackup) {
  std::vector<fs::path> backups;
  for (const char* bytes : {"first", "second", "third"}) {
    fs::path p = Put("state.json", bytes);
    auto moved = SetAside(p);
    ASSERT_TRUE(moved.has_value()) << moved.error().Message();
    EXPECT_FALSE(fs::exists(p));
    backups.push_back(*moved);
  }
  std::vector<std::string> kept;
  for (const auto& b : backups) {
    std::ifstream in(b, std::ios::binary);
    kept.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_TRUE(backups[0].filename().string().starts_with("state.json.bad-"));
  EXPECT_FALSE(SetAside(root_ / "state.json").has_value());
}

TEST_F(SafefsTest, Within) {
  fs::create_directories(root_ / "a" / "b");
  fs::create_symlink(root_ / "a", root_ / "link");
  EXPECT_TRUE(Within(root_, root_).has_value());
  EXPECT_TRUE(Within(root_, root_ / "a" / "b" / "c").has_value());
  auto out = Within(root_, root_ / "a" / ".." / ".." / "x");
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), kOutside);
  auto through = Within(root_, root_ / "link" / "b");
  ASSERT_FALSE(through.has_value());
  EXPECT_TRUE(through.error().Is(kSymbolicLink));
  EXPECT_EQ(
      through.error().Message(),
      (root_ / "link").string() + ": a symbolic link instead of a file or folder isn’t allowed");
  EXPECT_TRUE(Within(root_, root_ / "missing" / "link").has_value());
}

}  // namespace
}  // namespace dravo::safefs
