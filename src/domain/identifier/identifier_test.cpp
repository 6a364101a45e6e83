#include "domain/identifier/identifier.h"

#include <gtest/gtest.h>

#include <string>

namespace dravo::identifier {
namespace {

TEST(IdentifierTest, RecognisesGeneratedValues) {
  struct Case {
    std::string segment;
    bool want;
  } cases[] = {
      {"", false},
      {"42", true},
      {"0", true},
      {"0000000000000000000000000000000000001", true},  // any length of digits
      {"users", false},
      {"v2", false},
      {"deadbeefdeadbeef", true},  // 16 hexadecimal characters
      {"DEADBEEFDEADBEEF", true},
      {"deadbeefdeadbee", false},       // 15
      {"abcdefghij0123456789", true},   // 20 letters and digits, both present
      {"abcdefghij012345678", false},   // 19
      {"abcdefghijklmnopqrst", false},  // 20 letters, no digit
      {"123e4567-e89b-12d3-a456-426614174000", true},
      {"123E4567-E89B-12D3-A456-426614174000", true},
      {"123e4567_e89b-12d3-a456-426614174000", false},
      {"123e4567-e89b-12d3-a456-42661417400g", false},  // not hexadecimal
      {"123e4567e89b12d3a456426614174000", true},       // the same without dashes: long hex
      {"order_123", false},
      {"12.5", false},
      {"abcdefghij0123456789-x", false},
      {"\xc3\xa9"
       "abcdefghij0123456789",
       false},  // non-ASCII letter
  };
  for (const auto& c : cases) EXPECT_EQ(Is(c.segment), c.want) << c.segment;
}

}  // namespace
}  // namespace dravo::identifier
