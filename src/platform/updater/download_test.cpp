#include "platform/updater/download.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/updater/errors.h"
#include "platform/updater/test_support_test.h"

namespace dravo::updater {
namespace {

using testing::FileServer;
using testing::TempDir;

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3000; ++i) bytes_ += static_cast<char>('a' + i % 26);
    server_.Put("x.tar.gz", bytes_);
    testing::WriteText(dir_.path() / "whole", bytes_);
    artifact_ = {.url = "x.tar.gz",
                 .size = static_cast<std::int64_t>(bytes_.size()),
                 .sha256 = *FileSHA256(dir_.path() / "whole")};
    target_ = dir_.path() / "downloads" / "VarnholtDravo-1.3.0-linux-amd64.tar.gz";
    part_ = target_;
    part_ += ".part";
    std::filesystem::create_directories(target_.parent_path());
  }
  l10n::Result<void> Fetch(std::vector<std::int64_t>* reports = nullptr) {
    Downloader downloader{.user_agent = "t", .timeout = std::chrono::seconds(10)};
    return downloader.Fetch(
        base::Context::Background(), server_.URL("x.tar.gz"), target_,
        [reports](std::int64_t done, std::int64_t) {
          if (reports) reports->push_back(done);
        },
        artifact_);
  }
  std::string Range(std::size_t request) const {
    const std::string line = server_.Requests().at(request);
    const auto first = line.find('|');
    return line.substr(first + 1, line.find('|', first + 1) - first - 1);
  }

  FileServer server_;
  TempDir dir_;
  std::string bytes_;
  update::Artifact artifact_;
  std::filesystem::path target_;
  std::filesystem::path part_;
};

TEST_F(DownloadTest, ResumesWhereTheServerHonoursRange) {
  testing::WriteText(part_, bytes_.substr(0, 1000));
  std::vector<std::int64_t> reports;
  ASSERT_TRUE(Fetch(&reports));
  EXPECT_EQ(testing::ReadText(target_), bytes_);
  EXPECT_FALSE(std::filesystem::exists(part_));
  EXPECT_EQ(Range(0), "bytes=1000-");
  ASSERT_FALSE(reports.empty());
  EXPECT_GT(reports.front(), 1000);
  EXPECT_EQ(reports.back(), 3000);

  // Already there and matching: one report, no request.
  reports.clear();
  ASSERT_TRUE(Fetch(&reports));
  EXPECT_EQ(reports, std::vector<std::int64_t>{3000});
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(DownloadTest, StartsOverWhenTheServerIgnoresRange) {
  server_.Mode("ignore");
  testing::WriteText(part_, "garbage-not-a-prefix");
  ASSERT_TRUE(Fetch());
  EXPECT_EQ(testing::ReadText(target_), bytes_);
  EXPECT_EQ(Range(0), "bytes=20-");
}

TEST_F(DownloadTest, RefusedRangeIsTheServersAnswer) {
  server_.Mode("refuse");
  testing::WriteText(part_, bytes_.substr(0, 10));
  auto refused = Fetch();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            "the update server responded with 416 Range Not Satisfiable");
  EXPECT_EQ(testing::ReadText(part_), bytes_.substr(0, 10));
}

TEST_F(DownloadTest, AnEarlyEndKeepsThePartForTheNextAttempt) {
  server_.Mode("cut");
  auto stopped = Fetch();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().Key(), "platform.updater.error.download-build")
      << stopped.error().Message();
  const auto held = std::filesystem::file_size(part_);
  EXPECT_EQ(held, 1500u);
  server_.Mode("honour");
  ASSERT_TRUE(Fetch());
  EXPECT_EQ(Range(1), "bytes=1500-");
  EXPECT_EQ(testing::ReadText(target_), bytes_);
}

TEST_F(DownloadTest, AFullLengthPartStartsFromZeroAndAWrongDigestIsRefused) {
  testing::WriteText(part_, bytes_);
  artifact_.sha256 = std::string(64, '0');
  auto refused = Fetch();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kDownloadMismatch));
  EXPECT_EQ(Range(0), "");
  EXPECT_FALSE(std::filesystem::exists(part_));
  EXPECT_FALSE(std::filesystem::exists(target_));
}

}  // namespace
}  // namespace dravo::updater
