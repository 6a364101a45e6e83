#include "platform/updater/extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/updater/errors.h"
#include "platform/updater/test_support_test.h"

namespace dravo::updater {
namespace {

using testing::TempDir;

// Writes one gzip-compressed tar archive per case into the folder given, with Python's tarfile:
// the hostile names, links and types that a build archive must not get away with.
constexpr const char* kMakeArchives = R"PY(
import gzip, io, sys, tarfile
out = sys.argv[1]

def archive(name, entries, fmt=tarfile.PAX_FORMAT):
    with tarfile.open(f"{out}/{name}.tar.gz", "w:gz", format=fmt) as tar:
        for kind, path, extra in entries:
            info = tarfile.TarInfo(path)
            if kind == "file":
                data = extra.encode()
                info.size = len(data)
                info.mode = 0o6755
                tar.addfile(info, io.BytesIO(data))
            elif kind == "dir":
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                tar.addfile(info)
            elif kind == "link":
                info.type = tarfile.SYMTYPE
                info.linkname = extra
                tar.addfile(info)
            elif kind == "hard":
                info.type = tarfile.LNKTYPE
                info.linkname = extra
                tar.addfile(info)
            elif kind == "fifo":
                info.type = tarfile.FIFOTYPE
                tar.addfile(info)

archive("good", [("file", "./a/b", "bee"), ("file", "a//c", "sea"), ("dir", "d", ""),
                 ("link", "a/l", "../b"), ("file", "b", "top")])
archive("parent", [("file", "../x", "x")])
archive("absolute", [("file", "/x", "x")])
archive("climb", [("file", "a/../../x", "x")])
archive("backslash", [("file", "a\\b", "x")])
archive("dot", [("dir", ".", "")])
archive("link-out", [("link", "a/l", "../../b")])
archive("link-absolute", [("link", "a/l", "/b")])
archive("through-link", [("link", "a", "d"), ("dir", "d", ""), ("file", "a/x", "x")])
archive("hard", [("file", "a", "x"), ("hard", "h", "a")])
archive("fifo", [("fifo", "p", "")])

big = tarfile.TarInfo("big")
big.size = 4 * 1024 ** 3 + 1
with gzip.open(f"{out}/too-large.tar.gz", "wb") as f:
    f.write(big.tobuf(format=tarfile.GNU_FORMAT))
    f.write(b"\0" * 4096)
with open(f"{out}/not-gzip.tar.gz", "wb") as f:
    f.write(b"this is no archive at all" * 40)
)PY";

class ExtractTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures_ = new TempDir();
    ASSERT_EQ(testing::Python(kMakeArchives, {fixtures_->path().string()}), 0);
  }
  static void TearDownTestSuite() { delete fixtures_; }
  static std::filesystem::path Archive(const std::string& name) {
    return fixtures_->path() / (name + ".tar.gz");
  }
  static TempDir* fixtures_;
  TempDir out_;
};

TempDir* ExtractTest::fixtures_ = nullptr;

TEST_F(ExtractTest, UnpacksFilesFoldersAndInsideLinksWithoutSetIdBits) {
  ASSERT_TRUE(Extract(Archive("good"), out_.path()));
  EXPECT_EQ(testing::ReadText(out_.path() / "a/b"), "bee");
  EXPECT_EQ(testing::ReadText(out_.path() / "a/c"), "sea");
  EXPECT_TRUE(std::filesystem::is_directory(out_.path() / "d"));
  EXPECT_EQ(std::filesystem::read_symlink(out_.path() / "a/l"), "../b");
  struct stat st {};
  ASSERT_EQ(::stat((out_.path() / "a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(ExtractTest, RefusesHostileArchives) {
  struct Case {
    std::string archive;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"parent", "platform.updater.error.build-archive-paths-outside-unpacking"},
      {"absolute", "platform.updater.error.build-archive-paths-outside-unpacking"},
      {"climb", "platform.updater.error.build-archive-paths-outside-unpacking"},
      {"backslash", "platform.updater.error.build-archive-paths-outside-unpacking"},
      {"dot", "platform.updater.error.build-archive-paths-outside-unpacking"},
      {"link-out", "platform.updater.error.build-archive-paths-outside-unpacking"},
      {"link-absolute", "platform.updater.error.build-archive-paths-outside-unpacking"},
      {"through-link", "platform.updater.error.build-archive-paths-outside-unpacking"},
      {"hard", "platform.updater.error.build-archive-entry-unsupported-type"},
      {"fifo", "platform.updater.error.build-archive-entry-unsupported-type"},
      {"too-large", "platform.updater.error.build-archive-unpacks-too-large"},
      {"not-gzip", "platform.updater.error.unpack-build-archive"},
  };
  for (const Case& c : cases) {
    TempDir out;
    auto unpacked = Extract(Archive(c.archive), out.path() / "into");
    ASSERT_FALSE(unpacked) << c.archive;
    EXPECT_EQ(unpacked.error().Key(), c.key) << c.archive << ": " << unpacked.error().Message();
    // Nothing landed beside the unpacking folder.
    EXPECT_FALSE(std::filesystem::exists(out.path() / "x")) << c.archive;
    EXPECT_FALSE(std::filesystem::exists(out.path() / "b")) << c.archive;
  }
  TempDir out;
  auto hard = Extract(Archive("hard"), out.path());
  EXPECT_NE(hard.error().Message().find(": h"), std::string::npos) << hard.error().Message();
  EXPECT_FALSE(std::filesystem::exists(out.path() / "big"));
}

TEST(SafeJoinTest, NamesMapInsideTheFolder) {
  TempDir dir;
  EXPECT_EQ(*SafeJoin(dir.path(), "./a/b"), dir.path() / "a/b");
  EXPECT_EQ(*SafeJoin(dir.path(), "a//b"), dir.path() / "a/b");
  EXPECT_EQ(*SafeJoin(dir.path(), "a/./c/../b"), dir.path() / "a/b");
  for (std::string_view bad : {"..", "../x", "/x", "a/../../x", "a\\b", ".", "./", ""}) {
    auto joined = SafeJoin(dir.path(), bad);
    ASSERT_FALSE(joined) << bad;
    EXPECT_TRUE(joined.error().Is(kPathsOutside)) << bad;
  }
}

}  // namespace
}  // namespace dravo::updater
