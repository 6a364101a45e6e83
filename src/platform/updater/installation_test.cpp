#include "platform/updater/installation.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "platform/updater/errors.h"
#include "platform/updater/pending.h"
#include "platform/updater/test_support_test.h"

namespace dravo::updater {
namespace {

using testing::TempDir;

constexpr const char* kMakeBuild = R"PY(
import io, sys, tarfile
out, *names = sys.argv[1:]
with tarfile.open(out, "w:gz") as tar:
    for name in names:
        info = tarfile.TarInfo(name)
        if name.endswith("/"):
            info.type = tarfile.DIRTYPE
            tar.addfile(info)
            continue
        data = b"#!/bin/sh\necho new > \"$0.ran\"\n"
        info.size = len(data)
        info.mode = 0o755
        tar.addfile(info, io.BytesIO(data))
)PY";

class InstallationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = Installation{.path = dir_.path() / "dravo", .kind = InstallationKind::kFile};
    testing::WriteText(program_.path, "old");
  }
  std::filesystem::path Build(std::vector<std::string> names) {
    auto archive = dir_.path() / ("build-" + std::to_string(++builds_) + ".tar.gz");
    names.insert(names.begin(), archive.string());
    EXPECT_EQ(testing::Python(kMakeBuild, names), 0);
    return archive;
  }
  TempDir dir_;
  Installation program_;
  int builds_ = 0;
};

TEST_F(InstallationTest, StagesSwapsAndRestores) {
  EXPECT_TRUE(program_.Writable());
  EXPECT_EQ(program_.Sibling("update"), dir_.path() / ".dravo.update");
  auto staged = program_.Stage(Build({"dravo-1.3.0"}));
  ASSERT_TRUE(staged) << staged.error().Message();
  auto backup = program_.Swap(*staged);
  ASSERT_TRUE(backup);
  EXPECT_EQ(*backup, dir_.path() / ".dravo.previous");
  EXPECT_EQ(testing::ReadText(*backup), "old");
  EXPECT_NE(testing::ReadText(program_.path), "old");
  EXPECT_FALSE(std::filesystem::exists(program_.Sibling("update")));

  ASSERT_TRUE(program_.Restore(*backup));
  EXPECT_EQ(testing::ReadText(program_.path), "old");
  EXPECT_FALSE(std::filesystem::exists(program_.Sibling("failed")));

  // With the program already gone the backup still comes back.
  testing::WriteText(*backup, "older");
  std::filesystem::remove(program_.path);
  ASSERT_TRUE(program_.Restore(*backup));
  EXPECT_EQ(testing::ReadText(program_.path), "older");
}

TEST_F(InstallationTest, AnArchiveWithoutOneProgramLeavesNoStaging) {
  for (auto names : {std::vector<std::string>{"a", "b"}, std::vector<std::string>{"folder/"}}) {
    auto staged = program_.Stage(Build(names));
    ASSERT_FALSE(staged);
    EXPECT_TRUE(staged.error().Is(kNoApp));
    EXPECT_FALSE(std::filesystem::exists(program_.Sibling("update")));
  }
}

TEST_F(InstallationTest, AFailedSwapLeavesTheProgramInPlace) {
  auto swapped = program_.Swap(dir_.path() / "missing" / "dravo");
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().Key(), "platform.updater.error.put-new-version-place");
  EXPECT_EQ(testing::ReadText(program_.path), "old");
  EXPECT_FALSE(std::filesystem::exists(program_.Sibling("previous")));
}

TEST_F(InstallationTest, AFolderWithoutRoomForTheProbeIsNotWritable) {
  // A folder the probe cannot be created in (here: one that is gone; a read-only folder fails
  // the same way for anyone but root).
  const Installation gone{.path = dir_.path() / "gone" / "dravo"};
  auto probe = gone.Writable();
  ASSERT_FALSE(probe);
  EXPECT_TRUE(probe.error().Is(kCannotUpdateInPlace));
  EXPECT_EQ(probe.error().Message(),
            "this app can’t be updated in place: no permission to write to " +
                (dir_.path() / "gone").string());
}

TEST_F(InstallationTest, LaunchStartsTheInstalledProgram) {
  ASSERT_TRUE(program_.Swap(*program_.Stage(Build({"dravo"}))));
  auto pid = program_.Launch({"-wait-pid=1"});
  ASSERT_TRUE(pid) << pid.error().Message();
  int status = 0;
  ::waitpid(*pid, &status, 0);
  EXPECT_EQ(testing::ReadText(dir_.path() / "dravo.ran"), "new\n");
  EXPECT_EQ(Installation{.path = dir_.path() / "none"}.Launch({}).error().Key(),
            "platform.updater.error.start-app");
}

TEST(PendingTest, RecordRoundTripAndRefusals) {
  TempDir dir;
  const auto path = dir.path() / "data" / "update-pending.json";
  EXPECT_FALSE(*ReadPending(path));
  Pending record{.from = "1.2.0",
                 .to = "1.3.0",
                 .installation = "/opt/dravo/dravo",
                 .backup = "/opt/dravo/.dravo.previous",
                 .launches = 0,
                 .installed_at = *base::ParseTime("2026-01-02T03:04:05Z")};
  ASSERT_TRUE(WritePending(path, record));
  const std::string text = testing::ReadText(path);
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.find("\n  \"launches\": 0,"), std::string::npos) << text;
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto read = ReadPending(path);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->to, "1.3.0");
  EXPECT_TRUE((*read)->Names(Installation{.path = "/opt/dravo/dravo"}));
  EXPECT_FALSE((*read)->Names(Installation{.path = "/opt/other/dravo"}));

  testing::WriteText(path, "");
  EXPECT_EQ(ReadPending(path).error().Key(), "platform.updater.error.parse-update-install-record");
  ASSERT_TRUE(RemovePending(path));
  ASSERT_TRUE(RemovePending(path));
}

}  // namespace
}  // namespace dravo::updater
