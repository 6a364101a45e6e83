#include "platform/capture/body.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/capture/decode.h"
#include "platform/capture/fixtures_test.h"
#include "platform/capture/memory_spool.h"

namespace dravo::capture {
namespace {

constexpr std::int64_t kKiB = 1024, kMiB = 1024 * 1024;

// A spool of real files in a folder, standing in for the workspace's body-file store.
class FolderSpool : public Spool {
 public:
  explicit FolderSpool(std::filesystem::path dir) : dir_(std::move(dir)) {}

  l10n::Result<std::unique_ptr<SpoolFile>> Create(std::string_view name) override {
    auto path = dir_ / std::string(name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(l10n::Error::Os("open", path.string(), errno));
    return std::make_unique<File>(fd);
  }
  void Remove(std::string_view name) override {
    std::error_code ec;
    std::filesystem::remove(dir_ / std::string(name), ec);
  }

 private:
  class File : public SpoolFile {
   public:
    explicit File(int fd) : fd_(fd) {}
    ~File() override {
      if (fd_ >= 0) ::close(fd_);
    }
    l10n::Result<void> Write(std::string_view bytes) override {
      while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) return std::unexpected(l10n::Error::Os("write", "", errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
      }
      return {};
    }
    l10n::Result<void> Close() override {
      int rc = ::close(fd_);
      fd_ = -1;
      if (rc != 0) return std::unexpected(l10n::Error::Os("close", "", errno));
      return {};
    }

   private:
    int fd_;
  };

  std::filesystem::path dir_;
};

class FileReader : public Reader {
 public:
  explicit FileReader(const std::filesystem::path& path) : in_(path, std::ios::binary) {}
  ReadResult Read(std::span<char> buffer) override {
    in_.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    auto n = static_cast<std::size_t>(in_.gcount());
    return {n, in_.eof(), std::nullopt};
  }

 private:
  std::ifstream in_;
};

std::string Pattern(std::int64_t size) {
  std::string out(static_cast<std::size_t>(size), '\0');
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>('a' + i % 26);
  return out;
}

// Writes in pieces of `step` bytes, as a stream arrives.
void Feed(Body& body, std::string_view bytes, std::size_t step = 32 * 1024) {
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    std::string_view piece = bytes.substr(at, step);
    ASSERT_EQ(body.Write(piece), piece.size());
  }
}

TEST(BodyTest, InlineOrSpooledByTheLimits) {
  const std::string small = Pattern(100 * kKiB);
  Body inline_body(Options{.name = "a.response", .spool = std::make_shared<MemorySpool>()});
  Feed(inline_body, small);
  EXPECT_FALSE(inline_body.Truncated());
  traffic::Body got = inline_body.Result("text/plain", "");
  EXPECT_EQ(got.storage, traffic::kStorageInline);
  EXPECT_EQ(got.inline_bytes, small);
  EXPECT_EQ(got.size, 100 * kKiB);
  EXPECT_EQ(got.media_type.kind, traffic::kKindText);

  const std::string big = Pattern(kMiB);
  auto spool = std::make_shared<MemorySpool>();
  Body spilled(Options{.name = "a.response", .spool = spool});
  EXPECT_EQ(spilled.StoredLimit(), 50 * kMiB);
  Feed(spilled, big);
  got = spilled.Result("", "");
  EXPECT_EQ(got.storage, traffic::kStorageFile);
  EXPECT_EQ(got.ref, "a.response");
  EXPECT_EQ(got.size, kMiB);
  EXPECT_EQ(got.inline_bytes, big.substr(0, 256 * kKiB));
  EXPECT_EQ(spool->Contents("a.response"), big);
  EXPECT_FALSE(spilled.Truncated());

  for (Options options : {Options{.name = "a.response"}, Options{.spool = spool}}) {
    Body kept(options);
    Feed(kept, big);
    got = kept.Result("", "");
    EXPECT_EQ(got.storage, traffic::kStorageInline);
    EXPECT_EQ(got.inline_bytes.size(), static_cast<std::size_t>(256 * kKiB));
    EXPECT_EQ(got.size, kMiB);
    EXPECT_TRUE(kept.Truncated());
  }
}

TEST(BodyTest, StoredLimitCapsTheFile) {
  auto spool = std::make_shared<MemorySpool>();
  Body body(Options{.name = "x.request", .spool = spool});
  const std::string piece(kMiB, 'z');
  for (int i = 0; i < 60; ++i) body.Write(piece);
  EXPECT_EQ(body.Size(), 60 * kMiB);
  EXPECT_TRUE(body.Truncated());
  traffic::Body got = body.Result("application/octet-stream", "");
  EXPECT_EQ(got.storage, traffic::kStorageFile);
  EXPECT_EQ(got.size, 60 * kMiB);
  EXPECT_EQ(spool->Contents("x.request")->size(), static_cast<std::size_t>(50 * kMiB));
  EXPECT_TRUE(body.Truncated());
}

TEST(BodyTest, SpoolFailuresOnlyLowerWhatIsKept) {
  const std::string big = Pattern(600 * kKiB);
  {
    auto spool = std::make_shared<MemorySpool>(MemorySpool::Faults{.create = true});
    Body body(Options{.name = "c.response", .inline_limit = 64 * kKiB, .spool = spool});
    Feed(body, big, 16 * kKiB);
    EXPECT_EQ(spool->creates(), 1);  // never tried again
    traffic::Body got = body.Result("", "");
    EXPECT_EQ(got.storage, traffic::kStorageInline);
    EXPECT_EQ(got.inline_bytes, big.substr(0, 64 * kKiB));
    EXPECT_EQ(got.size, 600 * kKiB);
  }
  {
    auto spool = std::make_shared<MemorySpool>(MemorySpool::Faults{.write_after = 300 * kKiB});
    Body body(Options{.name = "w.response", .inline_limit = 64 * kKiB, .spool = spool});
    Feed(body, big, 16 * kKiB);
    traffic::Body got = body.Result("", "");
    EXPECT_EQ(got.storage, traffic::kStorageInline);
    EXPECT_EQ(got.inline_bytes, big.substr(0, 64 * kKiB));
    EXPECT_TRUE(body.Truncated());
    EXPECT_TRUE(spool->Names().empty());
    EXPECT_EQ(spool->removed(), std::vector<std::string>{"w.response"});
    EXPECT_EQ(spool->creates(), 1);
  }
  {
    auto spool = std::make_shared<MemorySpool>(MemorySpool::Faults{.close = true});
    Body body(Options{.name = "k.response", .inline_limit = 64 * kKiB, .spool = spool});
    Feed(body, big);
    traffic::Body got = body.Result("", "");
    EXPECT_EQ(got.storage, traffic::kStorageInline);
    EXPECT_TRUE(got.ref.empty());
    EXPECT_TRUE(body.Truncated());
    EXPECT_TRUE(spool->Names().empty());
  }
  {
    // A recording dropped before its result leaves no body file behind.
    auto spool = std::make_shared<MemorySpool>();
    {
      Body body(Options{.name = "d.response", .inline_limit = 64 * kKiB, .spool = spool});
      Feed(body, big);
      EXPECT_EQ(spool->Names().size(), 1u);
    }
    EXPECT_TRUE(spool->Names().empty());
  }
}

TEST(BodyTest, DecodedForDisplay) {
  // Compresses about ten to one: the record keeps the decoded text and the wire size.
  std::string page = "<!DOCTYPE html><html><body>";
  std::mt19937 random(7);
  while (page.size() < 100 * kKiB) page += "<p>row " + std::to_string(random() % 1000) + "</p>";
  const std::string gz = testing::Gzip(page);
  Body body(Options{});
  Feed(body, gz, 1000);
  traffic::Body got = body.Result("", "gzip");
  EXPECT_EQ(got.storage, traffic::kStorageInline);
  EXPECT_EQ(got.size, static_cast<std::int64_t>(gz.size()));
  EXPECT_EQ(got.inline_bytes, page);
  EXPECT_EQ(got.media_type.kind, traffic::kKindHTML);  // sniffed from the decoded bytes
  EXPECT_FALSE(body.Truncated());

  // Other codings and their spellings.
  for (auto [coding, encoded] :
       {std::pair{"GZIP ", gz}, std::pair{"deflate", testing::ZlibDeflate(page)},
        std::pair{"deflate", testing::RawDeflate(page)}, std::pair{"br", testing::Brotli(page)}}) {
    Body b(Options{});
    b.Write(encoded);
    EXPECT_EQ(b.Result("text/html", coding).inline_bytes, page) << coding;
  }
  Body listed(Options{});
  listed.Write(gz);
  EXPECT_EQ(listed.Result("text/html", "gzip, br").inline_bytes, gz);
}

TEST(BodyTest, DecodedCopyOfACompleteBodyIsBounded) {
  const std::string zeros(9 * kMiB, '\0');
  const std::string gz = testing::Gzip(zeros);
  Body body(Options{});
  body.Write(gz);
  traffic::Body got = body.Result("application/octet-stream", "gzip");
  EXPECT_EQ(got.storage, traffic::kStorageInline);
  EXPECT_EQ(got.inline_bytes.size(), static_cast<std::size_t>(8 * kMiB));
  EXPECT_EQ(got.size, static_cast<std::int64_t>(gz.size()));
  EXPECT_TRUE(body.Truncated());
}

TEST(BodyTest, HeadCutByTheInlineLimitStillDecodes) {
  const std::string text = testing::SampleText(400 * kKiB);
  const std::string gz = testing::Gzip(text);
  ASSERT_GT(gz.size(), static_cast<std::size_t>(8 * kKiB));
  Body body(Options{.inline_limit = 8 * kKiB});
  Feed(body, gz, 3000);
  traffic::Body got = body.Result("application/json", "gzip");
  EXPECT_EQ(got.storage, traffic::kStorageInline);
  // What decodes from the head, within the inline limit; the missing end is no error.
  EXPECT_EQ(got.inline_bytes, text.substr(0, 8 * kKiB));
  EXPECT_EQ(got.size, static_cast<std::int64_t>(gz.size()));
  EXPECT_TRUE(body.Truncated());
}

TEST(BodyTest, CorruptCompleteBodyKeepsRawBytes) {
  std::string gz = testing::Gzip(testing::SampleText(20 * kKiB));
  gz[gz.size() / 2] ^= 0x55;
  gz[gz.size() / 2 + 1] ^= 0x55;
  Body typed(Options{});
  typed.Write(gz);
  traffic::Body got = typed.Result("application/json", "gzip");
  EXPECT_EQ(got.inline_bytes, gz);
  EXPECT_EQ(got.media_type.kind, traffic::kKindJSON);
  Body untyped(Options{});
  untyped.Write(gz);
  EXPECT_EQ(untyped.Result("", "gzip").media_type.kind, traffic::kKindBinary);
}

TEST(BodyTest, EmptyAndFinishedBodies) {
  Body empty(Options{});
  traffic::Body got = empty.Result("application/json", "gzip");
  EXPECT_EQ(got.storage, traffic::kStorageEmpty);
  EXPECT_EQ(got.media_type, (traffic::MediaType{.kind = traffic::kKindEmpty}));
  EXPECT_TRUE(got.inline_bytes.empty());
  EXPECT_FALSE(empty.Truncated());

  Body body(Options{});
  body.Write("abc");
  got = body.Result("text/plain; charset=utf-8", "");
  EXPECT_EQ(got.media_type.charset, "utf-8");
  EXPECT_EQ(body.Write("more"), 4u);
  EXPECT_EQ(body.Size(), 3);
  EXPECT_EQ(FileName(traffic::ID("id-1"), "upstream"), "id-1.upstream");
}

TEST(BodyTest, StreamIntoABodyFileAndReadItBack) {
  testing::TempDir dir;
  auto spool = std::make_shared<FolderSpool>(dir.path());
  const std::string text = testing::SampleText(2 * kMiB);
  const std::string gz = testing::Gzip(text);
  ASSERT_GT(gz.size(), static_cast<std::size_t>(64 * kKiB));
  const std::string name =
      FileName(traffic::ID("5b1c0e3a-8f0c-4c69-9d55-2b4f8a0e2c11"), "response");
  Body body(Options{.name = name, .inline_limit = 64 * kKiB, .spool = spool});
  Feed(body, gz, 10'000);
  traffic::Body got = body.Result("application/json", "gzip");
  EXPECT_EQ(got.storage, traffic::kStorageFile);
  EXPECT_EQ(got.ref, name);
  EXPECT_FALSE(body.Truncated());
  // The head kept in memory is decoded; the file keeps the bytes as they came.
  EXPECT_EQ(got.inline_bytes, text.substr(0, 64 * kKiB));
  EXPECT_EQ(got.media_type.kind, traffic::kKindJSON);
  EXPECT_EQ(dravo::testing::ReadFile(dir.path() / name), gz);

  FileReader file(dir.path() / name);
  auto decoder = NewDecoder(file, "gzip");
  ASSERT_TRUE(decoder && *decoder);
  std::string back, buf(50'000, '\0');
  for (ReadResult r; !r.end;) {
    r = (*decoder)->Read(std::span<char>(buf.data(), buf.size()));
    ASSERT_FALSE(r.error) << r.error->Message();
    back.append(buf.data(), r.size);
  }
  EXPECT_EQ(back, text);
}

}  // namespace
}  // namespace dravo::capture
