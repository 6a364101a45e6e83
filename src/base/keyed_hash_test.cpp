#include "base/keyed_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace dravo::base {
namespace {

// Vectors of the reference implementation: key 00..0f, messages 00, 00 01, ... of each length.
TEST(SipHashTest, ReferenceVectors) {
  const HashKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  std::string message;
  EXPECT_EQ(SipHash(key, message), 0x726fdb47dd0e0e31ULL);
  for (int i = 0; i < 15; ++i) message += static_cast<char>(i);
  EXPECT_EQ(SipHash(key, message.substr(0, 1)), 0x74f839c593dc67fdULL);
  EXPECT_EQ(SipHash(key, message.substr(0, 8)), 0x93f5f5799a932462ULL);
  EXPECT_EQ(SipHash(key, message), 0xa129ca6149be45e5ULL);
}

TEST(SipHashTest, ProcessKeyIsStable) {
  EXPECT_EQ(KeyedHash("openapi"), KeyedHash("openapi"));
  EXPECT_NE(KeyedHash("openapi"), KeyedHash("openapj"));
}

}  // namespace
}  // namespace dravo::base
