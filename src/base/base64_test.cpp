#include "base/base64.h"

#include <gtest/gtest.h>

namespace dravo::base {
namespace {

TEST(Base64Test, RoundTripsEveryPaddingLength) {
  struct Case {
    std::string_view bytes, text;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"user:pässword", "dXNlcjpww6Rzc3dvcmQ="},
               {std::string_view("\0\xff\xfe", 3), "AP/+"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    EXPECT_EQ(Base64Decode(c.text), std::string(c.bytes)) << c.text;
  }
}

TEST(Base64Test, RefusesMalformedText) {
  for (std::string_view text : {"Zg=", "Zg=a", "Z===", "Zm9v!A==", "=Zm9", "Zg==Zg=="}) {
    EXPECT_FALSE(Base64Decode(text)) << text;
  }
}

}  // namespace
}  // namespace dravo::base
