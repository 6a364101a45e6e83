#include "domain/apiclient/secret_forms.h"

#include <gtest/gtest.h>

#include "domain/apiclient/environment.h"
#include "domain/apiclient/secrets.h"

namespace dravo::apiclient {
namespace {

const std::string M(kMask);

std::string Masked(std::string_view text, const std::vector<std::string>& secrets,
                   SecretSearch search = {}) {
  return ReplaceSpans(text, FindSecrets(text, secrets, search));
}

TEST(SecretFormsTest, EveryEncodingOfTheSecretIsFound) {
  const std::vector<std::string> secrets{"PW x/y+z@1"};
  struct Case {
    std::string text, want;
  } cases[] = {
      {"k=PW x/y+z@1", "k=" + M},
      {"k=PW%20x/y+z@1", "k=" + M},                   // what the requester sends
      {"k=PW+x%2Fy%2Bz%401", "k=" + M},               // form encoding
      {"k=PW%20x%2fy%2bz%401", "k=" + M},             // lower-case hex
      {"k=%50%57%20x/y+z@1&n=1", "k=" + M + "&n=1"},  // any byte escaped
      {"k=PW x/y z@1", "k=PW x/y z@1"},               // a "+" of the secret is not a blank
      {"k=PW%2520x", "k=PW%2520x"},                   // escaped twice is another text
  };
  for (const auto& c : cases) EXPECT_EQ(Masked(c.text, secrets), c.want) << c.text;
}

TEST(SecretFormsTest, APercentSignReadsBothWays) {
  for (std::string_view text : {"50%off!", "50%25off%21", "50%25off!"}) {
    EXPECT_EQ(Masked(text, {"50%off!"}), M) << text;
  }
  // "%25" is the secret's "%" or its own "%", "2" and "5".
  EXPECT_EQ(Masked("a%25b", {"a%25b"}), M);
}

TEST(SecretFormsTest, AMatchNeverSplitsAnEscape) {
  auto repeat = [](std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  struct Case {
    std::string name, text, want;
    std::string secret = std::string(8, 'A') + "%";
  } cases[] = {
      // Only the last eight escapes and the "%" that nothing follows read as the secret: every
      // earlier "%" begins an escape of an "A".
      {"escapes then a percent sign", repeat("%41", 64) + "%", repeat("%41", 56) + M},
      {"escapes only", repeat("%41", 64), repeat("%41", 64)},
      {"as written", "k=AAAAAAAA%&n=1", "k=" + M + "&n=1"},
      {"every byte escaped", "k=" + repeat("%41", 8) + "%25", "k=" + M},
      {"some bytes escaped", "AAAA%41%41%41%41%25", M},
      {"a percent sign before what is no escape", repeat("%41", 8) + "%zz", M + "zz"},
      // Read as it is written, the text holds the secret inside what also reads as an escape.
      {"inside an escape", "id=%4141pass", "id=%" + M, "4141pass"},
  };
  for (const auto& c : cases) EXPECT_EQ(Masked(c.text, {c.secret}), c.want) << c.name;
  // A large body of escapes keeps its bytes.
  const std::string large = repeat("%41", (5 << 20) / 3);
  EXPECT_TRUE(FindSecrets(large, {std::string(8, 'A') + "%"}).empty());
}

TEST(SecretFormsTest, ThePartBeforeAHashCountsOnlyWhereAnAddressEnds) {
  const std::vector<std::string> secrets{"amp&hash#Secret2"};
  const SecretSearch address{.address = true};
  struct Case {
    std::string text, want;
  } cases[] = {
      {"/ok?k=amp&hash", "/ok?k=" + M},
      {"/ok?k=amp&hash&page=2", "/ok?k=" + M + "&page=2"},  // a part added after the cut
      {"/files/amp&hash", "/files/" + M},
      {"GET \"https://h/?k=amp&hash\": reset", "GET \"https://h/?k=" + M + "\": reset"},
      {"/ok?k=amp%26hash", "/ok?k=" + M},
      {"/ok?k=amp&hashes", "/ok?k=amp&hashes"},  // goes on: another text
      {"/ok?amp=1&hash=2", "/ok?amp=1&hash=2"},  // short pieces are ordinary words
      {"/ok?k=amp&hash#Secret2", "/ok?k=" + M},  // whole, as written
  };
  for (const auto& c : cases) EXPECT_EQ(Masked(c.text, secrets, address), c.want) << c.text;
  // Outside addresses only the whole secret counts, or the part quoted as a whole component.
  EXPECT_EQ(Masked("k=amp&hash", secrets), "k=amp&hash");
  const SecretSearch quoted{.quoted = true};
  EXPECT_EQ(Masked(R"({"path":"/ok?k=amp&hash"})", secrets, quoted),
            R"({"path":"/ok?k=)" + M + R"("})");
  EXPECT_EQ(Masked("amp&hash is a word", secrets, quoted), "amp&hash is a word");
  EXPECT_EQ(Masked("xamp&hash\n", secrets, quoted), "xamp&hash\n");
  // A part shorter than a secret may be is never masked.
  EXPECT_EQ(Masked("/ok?k=abc", {"abc#defghij"}, address), "/ok?k=abc");
}

TEST(SecretFormsTest, LongerSecretWinsAndCaseFoldsOnlyWhenAsked) {
  EXPECT_EQ(Masked("token-long token", {"token", "token-long"}), M + " " + M);
  EXPECT_EQ(Masked("MiXedHost77.test", {"mixedhost77"}), "MiXedHost77.test");
  EXPECT_EQ(Masked("mixedhost77.test", {"MiXedHost77"}, {.fold_case = true}), M + ".test");
}

TEST(SecretFormsTest, MaskSecretsUsesEveryForm) {
  EXPECT_EQ(MaskSecrets("q=p%40ss+word&r=p%40ss%20word", {"p@ss word"}), "q=" + M + "&r=" + M);
  EXPECT_EQ(MaskSecrets(R"({"path":"/ok?k=amp&hash"})", {"amp&hash#Secret2"}),
            R"({"path":"/ok?k=)" + M + R"("})");
}

}  // namespace
}  // namespace dravo::apiclient
