#include "platform/storage/bodyfiles/store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "l10n/lang.h"
#include "testing/temp_dir.h"

namespace dravo::bodyfiles {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class BodyFileStoreTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-bodies"};
  void SetUp() override {
    l10n::Set("en");
    tmp_ = temp_.path();
    root_ = tmp_ / ".varnholt" / "bodies";
  }

  void Put(const std::string& name, const std::string& text) {
    fs::create_directories(root_);
    std::ofstream(root_ / name) << text;
  }
  std::string Get(const std::string& name) {
    std::ifstream in(root_ / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Age(const std::string& name, std::chrono::seconds age) {
    auto when = std::chrono::system_clock::now() - age;
    auto secs = std::chrono::floor<std::chrono::seconds>(when.time_since_epoch());
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = secs.count();
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  static base::Time MinuteAgo() { return base::Now() - 60s; }

  fs::path tmp_;
  fs::path root_;
};

TEST_F(BodyFileStoreTest, Names) {
  Store store(root_);
  for (const char* bad : {"", "a\\b", ".hidden", "a/b", "ä.bin", "-x", "a b"}) {
    auto p = store.Path(bad);
    ASSERT_FALSE(p) << bad;
    EXPECT_TRUE(p.error().Is(kInvalidName));
    EXPECT_EQ(p.error().Message(), "invalid body file name");
  }
  EXPECT_EQ(*store.Path("0f1e-2d.request"), root_ / "0f1e-2d.request");
  EXPECT_EQ(*store.Path("A_b.c-1"), root_ / "A_b.c-1");
}

TEST_F(BodyFileStoreTest, CreateReplacesAnOldFileAndOpenReadsIt) {
  Store store(root_);
  EXPECT_TRUE(store.Open("id1.response").error().Is(kNotFound));
  for (const char* text : {"first body", "second"}) {
    auto writer = store.Create("id1.response");
    ASSERT_TRUE(writer) << writer.error().Message();
    ASSERT_TRUE(writer->Write(text));
    ASSERT_TRUE(writer->Close());
  }
  auto file = store.Open("id1.response");
  ASSERT_TRUE(file);
  EXPECT_EQ(*file->Read(100), "second");
  struct stat st;
  ASSERT_EQ(::stat((root_ / "id1.response").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  fs::create_symlink(tmp_ / "secret", root_ / "linked");
  std::ofstream(tmp_ / "secret") << "outside";
  auto linked = store.Open("linked");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().Key(), "platform.bodyfiles.error.open-body-file");
  EXPECT_TRUE(linked.error().Is(safefs::kSymbolicLink));
}

TEST_F(BodyFileStoreTest, ReplaceIsAllOrNothing) {
  Store store(root_);
  Put("x.request", "original");
  auto failed = store.Replace("x.request", [](safefs::File& f) -> Result<void> {
    (void)f.Write("half");
    return std::unexpected(Error::Plain("masking failed"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "masking failed");
  EXPECT_EQ(Get("x.request"), "original");
  EXPECT_FALSE(fs::exists(root_ / "x.request.masking"));

  Put("x.request.masking", "leftover");
  ASSERT_TRUE(store.Replace("x.request", [](safefs::File& f) { return f.Write("masked"); }));
  EXPECT_EQ(Get("x.request"), "masked");
  EXPECT_FALSE(fs::exists(root_ / "x.request.masking"));
}

TEST_F(BodyFileStoreTest, SweepDeletesOnlyOldUnreferencedFinishedFiles) {
  Store store(root_);
  for (const char* name : {"kept.response", "fresh.response", "old.response", "a b"}) {
    Put(name, "x");
  }
  fs::create_directories(root_ / "old-folder");
  Age("kept.response", 120s);
  Age("fresh.response", 30s);
  Age("old.response", 120s);
  Age("a b", 120s);

  // A long, quiet stream: its spool file is a minute old but still being written.
  auto stream = store.Create("stream.response");
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->Write("event: 1\n"));
  Age("stream.response", 120s);

  std::set<std::string> referenced{"kept.response", "stream.response-unsaved"};
  auto keep = [&](std::string_view name) { return referenced.count(std::string(name)) > 0; };
  auto swept = store.Sweep(keep, MinuteAgo());
  ASSERT_TRUE(swept) << swept.error().Message();
  EXPECT_EQ(*swept, 1);
  EXPECT_FALSE(fs::exists(root_ / "old.response"));
  for (const char* name :
       {"kept.response", "fresh.response", "a b", "old-folder", "stream.response"}) {
    EXPECT_TRUE(fs::exists(root_ / name)) << name;
  }

  // Once the capture is finished, an unreferenced spool file is fair game; a copy of the store
  // knows what the original handed out.
  Store shared = store;
  ASSERT_TRUE(stream->Close());
  Age("stream.response", 120s);
  EXPECT_EQ(*shared.Sweep(keep, MinuteAgo()), 1);
  EXPECT_FALSE(fs::exists(root_ / "stream.response"));
}

TEST_F(BodyFileStoreTest, SizesAndRemoval) {
  Store store(root_);
  auto none = store.TotalBytes();
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0);
  EXPECT_EQ(*store.Sweep([](std::string_view) { return false; }, MinuteAgo()), 0);
  Put("a.request", "12345");
  Put("b.response", "123");
  Put("b.response.masking", "1");
  fs::create_directories(root_ / "sub");
  EXPECT_EQ(*store.TotalBytes(), 9);
  EXPECT_EQ(store.Bytes({"a.request", "missing", "../a.request", "sub", "b.response"}), 8);
  store.RemoveAll({"a.request", "../x", "missing"});
  EXPECT_FALSE(fs::exists(root_ / "a.request"));
  EXPECT_EQ(*store.TotalBytes(), 4);
}

TEST_F(BodyFileStoreTest, LinkedFolderIsRefused) {
  fs::create_directories(tmp_ / "elsewhere");
  fs::create_directories(root_.parent_path());
  fs::create_directory_symlink(tmp_ / "elsewhere", root_);
  std::ofstream(tmp_ / "elsewhere/a.request") << "outside";
  Store store(root_);
  EXPECT_TRUE(store.Create("b.request").error().Is(safefs::kSymbolicLink));
  EXPECT_TRUE(store.Open("a.request").error().Is(safefs::kSymbolicLink));
  EXPECT_TRUE(store.TotalBytes().error().Is(safefs::kSymbolicLink));
  EXPECT_TRUE(store.Sweep([](std::string_view) { return false; }, base::Now())
                  .error()
                  .Is(safefs::kSymbolicLink));
  EXPECT_EQ(store.Bytes({"a.request"}), 0);
  store.Remove("a.request");
  EXPECT_TRUE(fs::exists(tmp_ / "elsewhere/a.request"));
}

}  // namespace
}  // namespace dravo::bodyfiles
