// ParseCurl on many inputs derived from real commands by seeded random edits: it never crashes
// (the tests run under AddressSanitizer), and every result is a request or one of its errors.

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "base/json.h"
#include "domain/apiclient/curl.h"
#include "domain/apiclient/errors.h"

namespace dravo::apiclient {
namespace {

const std::string_view kSeeds[] = {
    R"(curl 'https://api.example.com/v1/items?page=2' -H 'accept: application/json' \
  -H 'content-type: application/json' --data-raw '{"name":"widget"}' --compressed)",
    "curl -XPOST http://h/a -d a=1 -d b=2 -G",
    "curl -F 'file=@photo.png' -F k=v http://x/upload",
    "$ curl -sSL -k -m 1.5 -u alice:pw --oauth2-bearer t 'http://h/q?x=1&y=%21'",
    "curl $'http://h/\\x41\\u263a' -H $'X: a\\tb\\'c' -b 'a=1' -b file.txt -e r -A a",
    "curl --data-urlencode 'q=a b' --data-urlencode name@f --data-urlencode =x -T up.bin http://h",
    "curl \"http://h/\\\"q\\\"\" \\\r\n --json '[1]' --url http://other -o out -x p:1 --frob",
    "curl -H 'X-Empty;' -H Bare -I --form-string 'n=@x' -d @body.json '{{base}}/items/{{id}}'",
};

// clang-format off
constexpr std::string_view kTokens[] = {
    " -X", " -H", " -d", " -F", " --json", " -G", " -u", " -m", " --url", " $'", " \\\n",
    " -sSL", " --data-urlencode", " -b", " -T", "{{a}}", " --request=", " -", " --", "'", "\"",
    " curl", "$", "\\", "\r", "\n", "=", "@", "<", ":", ";", "&", "?", "/", "\xff", "\xd0\xb6",
    std::string_view("\0", 1), "\\x", "\\u", "\\0", " -XPOST", " -sd", " http://x/y?z=1",
};
// clang-format on

std::string Mutate(std::string text, std::mt19937& random) {
  auto pick = [&](std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  int edits = 1 + static_cast<int>(pick(4));
  for (int e = 0; e < edits; ++e) {
    std::size_t at = pick(text.size() + 1);
    switch (pick(5)) {
      case 0:
        text.insert(at, kTokens[pick(std::size(kTokens))]);
        break;
      case 1:
        if (!text.empty()) text.erase(std::min(at, text.size() - 1), 1 + pick(8));
        break;
      case 2:
        text.insert(at, 1, static_cast<char>(pick(256)));
        break;
      case 3:
        if (!text.empty()) {
          std::size_t from = pick(text.size());
          text.insert(at, text.substr(from, 1 + pick(16)));
        }
        break;
      default:
        text.resize(at);
    }
  }
  return text;
}

TEST(CurlMutationTest, EveryInputGivesARequestOrAKnownError) {
  std::mt19937 random(20240511);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  int parsed = 0;
  int failed = 0;
  int i = 0;
  for (; i < 100000 && std::chrono::steady_clock::now() < deadline; ++i) {
    std::string input = Mutate(std::string(kSeeds[i % std::size(kSeeds)]), random);
    auto result = ParseCurl(input);
    if (!result) {
      const l10n::Error& error = result.error();
      ASSERT_TRUE(error.Is(kCurlUnbalanced) || error.Is(kNotCurl) || error.Is(kCurlMissingArgs) ||
                  error.Is(kCurlWithoutURL))
          << error.Message() << " for " << input;
      ++failed;
      continue;
    }
    ++parsed;
    const Request& request = result->request;
    ASSERT_TRUE(ValidateName(request.name)) << request.name << " for " << input;
    ASSERT_TRUE(base::json::Marshal(request)) << input;
    for (const std::string& warning : result->warnings) ASSERT_FALSE(warning.empty()) << input;
  }
  // Both outcomes come up often, or the edits are too tame to tell anything.
  EXPECT_GT(parsed, i / 10);
  EXPECT_GT(failed, i / 10);
  std::printf("%d inputs: %d requests, %d errors\n", i, parsed, failed);
}

}  // namespace
}  // namespace dravo::apiclient
