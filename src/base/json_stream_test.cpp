/*
 * Checks that cutting a text into pieces changes neither the events nor the verdict. A recorder
 * flattens the events into a string, which is compared with what Scan gives for the whole text.
 * The other tests look at when a refusal shows, at a write or only at the finish, and whether
 * nesting is named as its cause.
 */
#include "base/json_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravo::base::json {
namespace {

// Writes each event as a short token.
class Record final : public Events {
 public:
  // Scalars and keys end in a space so that neighbours stay apart: 4 and 2 give "n:4 n:2 ", while
  // 42 gives "n:42 ".
  std::string out;
  void BeginObject() override { out += "{"; }
  void EndObject() override { out += "}"; }
  void BeginArray() override { out += "["; }
  void EndArray() override { out += "]"; }
  void Key(std::string_view key) override { out += "k:" + std::string(key) + " "; }
  void String(std::string_view value) override { out += "s:" + std::string(value) + " "; }
  void Number(std::string_view literal) override { out += "n:" + std::string(literal) + " "; }
  void Bool(bool value) override { out += value ? "t " : "f "; }
  void Null() override { out += "z "; }
};

TEST(StreamScannerTest, PiecesOfAnySizeGiveTheEventsOfTheWhole) {
  const std::string text =
      R"( {"key":"caf\u00e9 long text","n":-12.50e3,"l":[true,false,null,{}]} )";
  Record whole;
  ASSERT_TRUE(Scan(text, whole));
  for (std::size_t size : {1, 2, 3, 7, 100}) {
    Record pieces;
    StreamScanner scanner(pieces);
    for (std::size_t at = 0; at < text.size(); at += size) {
      ASSERT_TRUE(scanner.Write(std::string_view(text).substr(at, size))) << size;
    }
    EXPECT_TRUE(scanner.Finish());
    EXPECT_EQ(pieces.out, whole.out) << size;
  }
}

TEST(StreamScannerTest, NestingDeeperThanTheLimitStopsTheReadingAndSaysSo) {
  Record fits_events;
  StreamScanner fits(fits_events);
  // The limit itself is allowed: exactly kMaxNesting open brackets are accepted.
  EXPECT_TRUE(fits.Write(std::string(kMaxNesting, '[')));
  EXPECT_TRUE(fits.Write(std::string(kMaxNesting, ']')));
  EXPECT_TRUE(fits.Finish());
  EXPECT_FALSE(fits.TooDeep());

  Record deep_events;
  StreamScanner deep(deep_events);
  bool written = true;
  // Up to 64 * 4096 = 262144 brackets are offered, and the loop ends at the first refusal.
  for (int piece = 0; piece < 64 && written; ++piece) written = deep.Write(std::string(4096, '['));
  EXPECT_FALSE(written);
  EXPECT_FALSE(deep.Finish());
  EXPECT_TRUE(deep.TooDeep());

  Record bad_events;
  StreamScanner bad(bad_events);
  EXPECT_FALSE(bad.Write("[1,]"));
  // An ordinary syntax error must not be taken for the nesting limit.
  EXPECT_FALSE(bad.TooDeep());
}

TEST(StreamScannerTest, OneValueFollowedOnlyByWhiteSpace) {
  // A stray second value fails at the write that brings it, but "[1," and "2" are only known to be
  // incomplete at Finish. An empty piece is accepted, yet leaves no value to finish with.
  struct Case {
    std::vector<std::string> pieces;
    bool written;  // every Write succeeded
    bool finished;
  };
  for (const Case& c : std::vector<Case>{
           {{"4", "2"}, true, true},
           {{"[1", "]  ", "\n"}, true, true},
           {{"{}", " {}"}, false, false},
           {{"{} x"}, false, false},
           {{"[1,", "2"}, true, false},
           {{""}, true, false},
           {{"[1,]"}, false, false},
           {{"\"a\xFF\""}, false, false},
       }) {
    Record events;
    StreamScanner scanner(events);
    bool written = true;
    // Write stands left of && so that it still runs after a failure; a later piece must not make
    // the scanner recover.
    for (const std::string& piece : c.pieces) written = scanner.Write(piece) && written;
    EXPECT_EQ(written, c.written) << c.pieces[0];
    EXPECT_EQ(scanner.Finish(), c.finished) << c.pieces[0];
  }
  Record events;
  StreamScanner lenient(events, {.allow_invalid_utf8 = true});
  EXPECT_TRUE(lenient.Write("[\"a\xFF\"]"));
  EXPECT_TRUE(lenient.Finish());
  // The byte arrives unchanged, not replaced by U+FFFD.
  EXPECT_EQ(events.out, "[s:a\xFF ]");
}

}  // namespace
}  // namespace dravo::base::json
