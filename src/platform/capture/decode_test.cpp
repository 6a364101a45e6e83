#include "platform/capture/decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/capture/fixtures_test.h"

namespace dravo::capture {
namespace {

using testing::SampleText;

// Hands out its bytes a few at a time, so decoders meet every split of their input.
class TrickleReader : public Reader {
 public:
  TrickleReader(std::string bytes, std::size_t step) : bytes_(std::move(bytes)), step_(step) {}
  ReadResult Read(std::span<char> buffer) override {
    std::size_t n = std::min({buffer.size(), step_, bytes_.size() - pos_});
    std::memcpy(buffer.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return {n, pos_ == bytes_.size(), std::nullopt};
  }

 private:
  std::string bytes_;
  std::size_t step_;
  std::size_t pos_ = 0;
};

std::string ReadToEnd(Reader& r, std::size_t chunk, std::optional<l10n::Error>* error = nullptr) {
  std::string out, buf(chunk, '\0');
  while (true) {
    ReadResult got = r.Read(std::span<char>(buf.data(), buf.size()));
    out.append(buf.data(), got.size);
    if (got.error) {
      if (error) *error = got.error;
      return out;
    }
    if (got.end) return out;
  }
}

struct Coding {
  std::string name;
  std::function<std::string(const std::string&)> encode;
  bool checksummed;
};

std::vector<Coding> Codings() {
  return {{"gzip", testing::Gzip, true},
          {"x-gzip", testing::Gzip, true},
          {"deflate", testing::ZlibDeflate, true},
          {"deflate", testing::RawDeflate, false},
          {"br", testing::Brotli, false}};
}

TEST(DecodeTest, BodiesMadeByTheRealTools) {
  const std::string original = SampleText(300'000);
  for (const auto& coding : Codings()) {
    SCOPED_TRACE(coding.name);
    const std::string encoded = coding.encode(original);
    ASSERT_LT(encoded.size(), original.size() / 3);

    auto whole = Decode(encoded, coding.name, true, 1 << 20);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->bytes, original);
    EXPECT_FALSE(whole->cut);

    auto cut = Decode(encoded, coding.name, true, 1000);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->bytes, original.substr(0, 1000));
    EXPECT_TRUE(cut->cut);

    // A body whose tail was not recorded decodes as far as it goes, unless it claims to be whole.
    const std::string head = encoded.substr(0, encoded.size() / 2);
    auto partial = Decode(head, coding.name, false, 1 << 20);
    ASSERT_TRUE(partial);
    EXPECT_GT(partial->bytes.size(), 1000u);
    EXPECT_LT(partial->bytes.size(), original.size());
    EXPECT_EQ(partial->bytes, original.substr(0, partial->bytes.size()));
    EXPECT_FALSE(Decode(head, coding.name, true, 1 << 20));

    // Through the stream reader, fed one to seven bytes at a time and read in odd chunks.
    for (std::size_t step : {1, 7, 4096}) {
      TrickleReader source(encoded, step);
      auto decoder = NewDecoder(source, coding.name);
      ASSERT_TRUE(decoder && *decoder);
      std::optional<l10n::Error> error;
      EXPECT_EQ(ReadToEnd(**decoder, 333, &error), original);
      EXPECT_FALSE(error) << error->Message();
      (*decoder)->Close();
    }
  }
}

TEST(DecodeTest, CorruptData) {
  const std::string original = SampleText(50'000);
  for (const auto& coding : Codings()) {
    SCOPED_TRACE(coding.name);
    std::string encoded = coding.encode(original);
    for (std::size_t i = encoded.size() / 3; i < encoded.size() / 3 + 16; ++i) encoded[i] ^= 0x5a;
    auto got = Decode(encoded, coding.name, true, 1 << 20);
    // gzip and zlib carry checksums; bare DEFLATE and brotli may only decode to other bytes.
    if (coding.checksummed) {
      EXPECT_FALSE(got);
    } else {
      EXPECT_TRUE(!got || got->bytes != original);
    }
  }
  // Not compressed at all.
  EXPECT_FALSE(Decode("plain text", "gzip", false, 100));
  EXPECT_FALSE(Decode("plain text", "br", true, 100));
  TrickleReader source("not gzip at all", 3);
  auto decoder = NewDecoder(source, "gzip");
  ASSERT_FALSE(decoder);
  EXPECT_EQ(decoder.error().Message(), "gzip: invalid header");
}

TEST(DecodeTest, GzipMembersOneAfterAnother) {
  std::string joined = testing::Gzip("first ") + testing::Gzip("second");
  auto got = Decode(joined, "gzip", true, 100);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, "first second");
  // Trailing bytes that are no gzip member make a complete body corrupt.
  EXPECT_FALSE(Decode(testing::Gzip("x") + "junk-after-the-member", "gzip", true, 100));
}

TEST(DecodeTest, WhichCodingsDecode) {
  struct Case {
    std::string coding;
    bool decodable;
  } cases[] = {{"gzip", true},      {" GZIP ", true}, {"x-gzip", true},    {"Deflate", true},
               {"br", true},        {"", false},      {"identity", false}, {"gzip, br", false},
               {"compress", false}, {"zstd", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(Decodable(c.coding), c.decodable) << c.coding;
    TrickleReader source(testing::Gzip("x"), 100);
    auto decoder = NewDecoder(source, c.coding);
    if (!c.decodable) {
      ASSERT_TRUE(decoder) << c.coding;
      EXPECT_EQ(*decoder, nullptr) << c.coding;
      EXPECT_FALSE(Decode("abc", c.coding, true, 100));
    }
  }
}

}  // namespace
}  // namespace dravo::capture
