#include "app/client/body_file_masking.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/client/body_coding.h"
#include "domain/apiclient/environment.h"
#include "platform/storage/bodyfiles/store.h"
#include "testing/command.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

const std::string kMask(apiclient::kMask);

// Hands out its text in reads of at most `step` bytes.
class StringSource final : public capture::Reader {
 public:
  StringSource(std::string text, std::size_t step) : text_(std::move(text)), step_(step) {}
  capture::ReadResult Read(std::span<char> buffer) override {
    const std::size_t n = std::min({buffer.size(), step_, text_.size() - pos_});
    std::copy_n(text_.data() + pos_, n, buffer.data());
    pos_ += n;
    return {n, pos_ == text_.size(), std::nullopt};
  }

 private:
  std::string text_;
  std::size_t step_;
  std::size_t pos_ = 0;
};

std::pair<std::string, bool> Masked(std::string text, const std::vector<std::string>& needles,
                                    std::size_t step = kMaskChunk) {
  StringSource in(std::move(text), step);
  std::string out;
  auto found = MaskStream(
      in,
      [&out](std::string_view bytes) -> l10n::Result<void> {
        out.append(bytes);
        return {};
      },
      needles);
  EXPECT_TRUE(found);
  return {out, found.value_or(false)};
}

TEST(MaskStreamTest, Cases) {
  struct Case {
    std::string text;
    std::vector<std::string> needles;
    std::string want;
    bool found;
  } cases[] = {
      {"no secret here", {"abcd"}, "no secret here", false},
      {"x abcdef y", {"abcd", "abcdef"}, "x " + kMask + " y", true},  // longer wins at one place
      {"aaaaaa", {"aaaa"}, kMask + "aa", true},                       // no overlaps
      {"ab abcd", {"", "abcd"}, "ab " + kMask, true},                 // empty needles dropped
      {"copied", {}, "copied", false},
  };
  for (const auto& c : cases) {
    auto [out, found] = Masked(c.text, c.needles, 3);
    EXPECT_EQ(out, c.want) << c.text;
    EXPECT_EQ(found, c.found) << c.text;
  }
}

TEST(MaskStreamTest, NeedleAcrossTheChunkBoundary) {
  const std::string secret = "s3cr3t-Value-123";
  std::string text(kMaskChunk - 5, 'x');
  text += secret + std::string(kMaskChunk, 'y') + secret;
  auto [out, found] = Masked(text, {secret});
  EXPECT_TRUE(found);
  EXPECT_EQ(out, std::string(kMaskChunk - 5, 'x') + kMask + std::string(kMaskChunk, 'y') + kMask);
}

class BodyFilesTest : public ::testing::Test {
 protected:
  std::string Put(std::string name, std::string_view bytes) {
    testing::WriteFile(dir_.path() / name, bytes);
    // An old time, so that a rewrite shows.
    const std::string path = (dir_.path() / name).string();
    testing::Shell("touch -d '2020-01-01 00:00:00' " + testing::Quoted(path));
    return name;
  }
  std::int64_t ModifiedAt(const std::string& name) {
    struct stat st {};
    ::stat((dir_.path() / name).c_str(), &st);
    return st.st_mtim.tv_sec;
  }
  testing::TempDir dir_{"client-bodies"};
  bodyfiles::Store store_{dir_.path()};
  logging::Logger logger_;
};

TEST_F(BodyFilesTest, GzipFileIsRewrittenOthersKeepTheirTime) {
  const std::string secret = "s3cr3t-Value-123";
  std::string plain;
  while (plain.size() < 5 * 1024 * 1024 + 100) plain += "filler text line\n";
  plain.replace(kMaskChunk - 4, secret.size(), secret);  // across the first chunk's end
  plain += secret;
  const auto gz = Put("R1.response", *EncodeBytes(Coding::kGzip, plain));
  const auto br = Put("R2.response", "compressed " + secret);
  const auto clean = Put("R3.response", std::string(100000, 'z'));
  const std::int64_t old = ModifiedAt(gz);

  traffic::Exchange e;
  e.response = traffic::Response{};
  e.response->headers = {{"Content-Encoding", {"gzip"}}};
  e.response->body.ref = gz;
  e.request.body.ref = "missing.request";  // skipped quietly
  MaskBodyFiles(&store_, logger_, e, {secret});

  EXPECT_NE(ModifiedAt(gz), old);
  auto unzipped = testing::Shell("zcat " + testing::Quoted(store_.Path(gz)->string()));
  ASSERT_EQ(unzipped.status, 0) << unzipped.output;
  EXPECT_EQ(unzipped.output.find(secret), std::string::npos);
  EXPECT_EQ(unzipped.output.find("filler text"), 0u);
  EXPECT_NE(unzipped.output.find(kMask), std::string::npos);

  for (const auto& [ref, coding] :
       {std::pair{br, "br"}, std::pair{br, "gzip, br"}, std::pair{clean, ""}}) {
    auto masked = MaskBodyFile(store_, ref, coding, {secret});
    ASSERT_TRUE(masked) << masked.error().Message();
    EXPECT_FALSE(*masked) << ref << " " << coding;
    EXPECT_EQ(ModifiedAt(ref), old) << ref;
  }
}

TEST_F(BodyFilesTest, PlainAndDeflateFiles) {
  const auto plain = Put("Q1.request", "a=ab%2Fcd!ef&b=2");
  const auto deflated = Put("Q2.response", *EncodeBytes(Coding::kDeflate, "key abcd1234 end"));
  traffic::Exchange e;
  e.request.body.ref = plain;
  e.response = traffic::Response{};
  e.response->headers = {{"Content-Encoding", {" Deflate "}}};
  e.response->body.ref = deflated;
  MaskBodyFiles(&store_, logger_, e, {"ab/cd!ef", "abcd1234"});
  EXPECT_EQ(testing::ReadFile(dir_.path() / plain), "a=" + kMask + "&b=2");
  auto unpacked = testing::Shell(
      "python3 -c \"import sys,zlib; sys.stdout.write(zlib.decompress("
      "open(sys.argv[1],'rb').read(), -15).decode())\" " +
      testing::Quoted((dir_.path() / deflated).string()));
  EXPECT_EQ(unpacked.output, "key " + kMask + " end");
}

}  // namespace
}  // namespace dravo::app
