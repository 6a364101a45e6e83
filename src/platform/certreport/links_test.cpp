/*
 * Checks SafeLink against a table of addresses and the exact text expected back, with the address
 * itself printed on a mismatch.
 */
#include "platform/certreport/links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravo::certreport {
namespace {

TEST(SafeLinkTest, KeepsOnlyWebAndMailAddresses) {
  // The second case shows that letter case is ignored but kept in the result. A leading space, a
  // missing scheme or a scheme with nothing after it each gives "#", since the match starts at the
  // first character.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://roots.example.test/a.pem", "https://roots.example.test/a.pem"},
      {"HTTP://example.test/", "HTTP://example.test/"},
      {"mailto:pki@example.test", "mailto:pki@example.test"},
      {"javascript:alert(1)", "#"},
      {"JavaScript:alert(1)", "#"},
      {" https://example.test/", "#"},
      {"data:text/html,<b>x</b>", "#"},
      {"//example.test/", "#"},
      {"https://", "#"},
      {"test", "#"},
      {"", "#"},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(SafeLink(url), want) << url;
}

}  // namespace
}  // namespace dravo::certreport
