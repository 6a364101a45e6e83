#include <gtest/gtest.h>

#include <random>

#include "domain/uptime/chain_beat.h"

namespace dravo::uptime {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

ChainBeat Beat(std::int64_t break_at, AuthOutcome auth, AuthOutcome renewal,
               std::chrono::nanoseconds auth_total, std::vector<std::chrono::nanoseconds> steps) {
  ChainBeat b;
  b.break_at = break_at;
  b.auth = auth;
  b.renewal = renewal;
  b.auth_total = auth_total;
  b.steps = std::move(steps);
  return b;
}

TEST(ChainBeatCodecTest, WorkedExamplesEncodeAndDecode) {
  struct Case {
    ChainBeat beat;
    std::string bytes;
  } cases[] = {
      {Beat(0, AuthOutcome::kSignedIn, AuthOutcome::kNone, microseconds(123450),
            {milliseconds(10), microseconds(250050)}),
       Bytes({0x03, 0x00, 0xD2, 0x09, 0x02, 0x64, 0xC4, 0x13})},
      {Beat(2, AuthOutcome::kReused, AuthOutcome::kSignedIn, {},
            {milliseconds(35), milliseconds(1200)}),
       Bytes({0x19, 0x04, 0x00, 0x02, 0xDE, 0x02, 0xE0, 0x5D})},
      {Beat(-1, AuthOutcome::kFailed, AuthOutcome::kNone, milliseconds(5), {}),
       Bytes({0x04, 0x01, 0x32, 0x00})},
      {ChainBeat{}, Bytes({0x00, 0x00, 0x00, 0x00})},
      {Beat(64, AuthOutcome::kNone, AuthOutcome::kNone, {}, {}),
       Bytes({0x00, 0x80, 0x01, 0x00, 0x00})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.beat.Encode(), c.bytes);
    auto back = DecodeChainBeat(c.bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Encode(), c.bytes);
  }
  // Decoding keeps whole tenths of a millisecond: 123.45 ms comes back as 123.4 ms.
  EXPECT_EQ(*DecodeChainBeat(cases[0].bytes),
            Beat(0, AuthOutcome::kSignedIn, AuthOutcome::kNone, microseconds(123400),
                 {milliseconds(10), milliseconds(250)}));
  EXPECT_EQ(*DecodeChainBeat(cases[1].bytes), cases[1].beat);
  EXPECT_EQ(*DecodeChainBeat(cases[2].bytes), cases[2].beat);
}

TEST(ChainBeatCodecTest, DurationsKeepWholeTenthsOfAMillisecond) {
  auto back = DecodeChainBeat(
      Beat(0, AuthOutcome::kNone, AuthOutcome::kNone, milliseconds(-3), {microseconds(10040)})
          .Encode());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->auth_total, std::chrono::nanoseconds(0));
  EXPECT_EQ(back->steps, (std::vector<std::chrono::nanoseconds>{milliseconds(10)}));
}

TEST(ChainBeatCodecTest, DecoderRefusesWhatItCannotTrust) {
  std::string steps64 = Bytes({0x00, 0x00, 0x00, 64});
  steps64.append(64, '\x01');
  std::string steps65 = Bytes({0x00, 0x00, 0x00, 65});
  steps65.append(65, '\x01');
  struct Case {
    std::string bytes;
    bool ok;
  } cases[] = {
      {steps64, true},
      {steps65, false},
      {Bytes({0x00, 0x82, 0x01, 0x00, 0x00}), false},             // break 65
      {Bytes({0x00, 0x03, 0x00, 0x00}), false},                   // break -2
      {Bytes({0x00, 0x00, 0x00, 0x02, 0x05, 0x85}), false},       // cut inside a step
      {Bytes({0x00, 0x00, 0x00, 0x01, 0x05, 0x07, 0x08}), true},  // extra bytes
      {Bytes({0x00}), false},
      {Bytes({0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}),
       false},
      {Bytes({0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00}), false},
      // 2^63 units of 0.1 ms are no duration that nanoseconds can hold.
      {Bytes({0x00, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x00}),
       false},
      {Bytes({0xFF, 0x01, 0x00, 0x00, 0x00}), true},  // high head bits are ignored
  };
  for (const Case& c : cases) {
    auto decoded = DecodeChainBeat(c.bytes);
    EXPECT_EQ(decoded.has_value(), c.ok) << testing::PrintToString(c.bytes);
  }
  auto head = DecodeChainBeat(Bytes({0xFF, 0x01, 0x00, 0x00, 0x00}));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->auth, static_cast<AuthOutcome>(7));
  EXPECT_EQ(head->renewal, static_cast<AuthOutcome>(7));
}

// Fed from a copy of exactly the random bytes, so the sanitizer sees any read past the input.
TEST(ChainBeatCodecTest, RandomBytesNeverReadPastTheInput) {
  std::mt19937 random(77);
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<int> byte(0, 255);
  int accepted = 0;
  for (int i = 0; i < 10000; ++i) {
    std::size_t n = static_cast<std::size_t>(length(random));
    auto bytes = std::make_unique<char[]>(n);
    for (std::size_t j = 0; j < n; ++j)
      bytes[j] = static_cast<char>(byte(random) >> (j % 2 ? 1 : 0));
    auto decoded = DecodeChainBeat(std::string_view(bytes.get(), n));
    if (!decoded) continue;
    ++accepted;
    EXPECT_LE(decoded->steps.size(), 64u);
    EXPECT_GE(decoded->break_at, -1);
    EXPECT_LE(decoded->break_at, 64);
  }
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace dravo::uptime
