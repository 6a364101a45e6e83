/*
 * Checks how Keychain lays secrets out, using a provider backed by a plain map. Each Fixture
 * shares its map with the provider, so a test can look at the raw entries after a save or plant
 * damaged ones before a read. Secrets are sized by their Base64 length, since that is what gets
 * cut into parts.
 */
#include "platform/keychain/keychain.h"

#include <gtest/gtest.h>

#include <map>

namespace dravo::keychain {
namespace {

// The credential store in memory, with failures on demand.
class MemoryProvider final : public Provider {
 public:
  // A reference to the fixture's map, which therefore has to outlive the provider.
  std::map<std::string, std::string>& entries;
  // Get fails for this account with an error other than kNotFound; Set and Delete are not
  // affected.
  std::string fail_account;
  explicit MemoryProvider(std::map<std::string, std::string>& e) : entries(e) {}
  Result<std::string> Get(std::string_view, std::string_view account) override {
    if (account == fail_account) return std::unexpected(Error::Plain("store locked"));
    auto it = entries.find(std::string(account));
    if (it == entries.end()) return std::unexpected(kNotFound);
    return it->second;
  }
  Result<void> Set(std::string_view, std::string_view account, std::string_view text) override {
    entries[std::string(account)] = std::string(text);
    return {};
  }
  Result<void> Delete(std::string_view, std::string_view account) override {
    // Reports an absent entry as kNotFound, which Keychain has to accept as a successful delete.
    if (!entries.erase(std::string(account))) return std::unexpected(kNotFound);
    return {};
  }
};

struct Fixture {
  std::map<std::string, std::string> entries;
  // Borrowed from the keychain, which owns the provider; valid only as long as `keychain` is.
  MemoryProvider* provider = nullptr;
  std::unique_ptr<Keychain> keychain;
  Fixture() {
    auto p = std::make_unique<MemoryProvider>(entries);
    provider = p.get();
    keychain = std::make_unique<Keychain>("svc", std::move(p));
  }
};

// Text whose Base64 form has exactly `chars` characters (a multiple of 4).
std::string OfBase64Length(std::size_t chars) { return std::string(chars / 4 * 3, 'x'); }

TEST(KeychainTest, SecretsAreSplitIntoParts) {
  // The lengths sit around the limit of 2000: exactly 2000 still fits in the head, 2004 needs a
  // second entry, and 0 still takes one.
  struct Case {
    std::size_t base64;
    std::size_t entries;
  } cases[] = {{1996, 1}, {2000, 1}, {2004, 2}, {4000, 2}, {0, 1}};
  for (const auto& c : cases) {
    Fixture f;
    std::string secret = OfBase64Length(c.base64);
    ASSERT_TRUE(f.keychain->SaveSecret("acc", secret).has_value());
    EXPECT_EQ(f.entries.size(), c.entries) << c.base64;
    EXPECT_TRUE(f.entries.at("acc").starts_with(std::to_string(c.entries) + ":")) << c.base64;
    auto back = f.keychain->Secret("acc");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->value_or("<absent>"), secret) << c.base64;
  }
  Fixture f;
  ASSERT_TRUE(f.keychain->SaveSecret("acc", OfBase64Length(2004)).has_value());
  // 2004 characters split into 2000 and 4; the head adds the two characters "2:" to its part.
  EXPECT_EQ(f.entries.at("acc#1").size(), 4u);
  EXPECT_EQ(f.entries.at("acc").size(), 2u + 2000u);
}

TEST(KeychainTest, ShorterSecretRemovesStaleParts) {
  Fixture f;
  ASSERT_TRUE(f.keychain->SaveSecret("acc", OfBase64Length(9000)).has_value());
  // 9000 characters make four full parts and one of 1000, and the 5000 below make two full parts
  // and one of 1000.
  EXPECT_EQ(f.entries.size(), 5u);
  ASSERT_TRUE(f.keychain->SaveSecret("acc", OfBase64Length(5000)).has_value());
  EXPECT_EQ(f.entries.size(), 3u);
  EXPECT_TRUE(f.entries.contains("acc#2"));
  EXPECT_FALSE(f.entries.contains("acc#3"));
  ASSERT_TRUE(f.keychain->DeleteSecret("acc").has_value());
  EXPECT_TRUE(f.entries.empty());
  // A second delete finds nothing and still succeeds.
  EXPECT_TRUE(f.keychain->DeleteSecret("acc").has_value());
}

TEST(KeychainTest, MalformedOrIncompleteSecretsReadAsAbsent) {
  // A zero count, a count that is no number and a head without a colon.
  for (const char* head : {"0:abcd", "x:abcd", "abcd"}) {
    Fixture f;
    f.entries["acc"] = head;
    f.entries["acc#1"] = "kept";
    auto s = f.keychain->Secret("acc");
    ASSERT_TRUE(s.has_value());
    EXPECT_FALSE(s->has_value()) << head;
    ASSERT_TRUE(f.keychain->DeleteSecret("acc").has_value());
    EXPECT_EQ(f.entries.size(), 1u) << head;  // only the head goes
  }
  Fixture f;
  f.entries["acc"] = "2:YWJj";  // part 1 is missing
  // The outer Result holds a value and the inner optional is empty: damage reads as absence, not
  // as an error.
  EXPECT_FALSE(f.keychain->Secret("acc")->has_value());
  // The head is well formed here, but its part is not Base64.
  f.entries["acc"] = "1:!!!!";
  EXPECT_FALSE(f.keychain->Secret("acc")->has_value());
  f.provider->fail_account = "acc";
  // A failing store has to stay an error, so here it is the Result itself that holds no value.
  EXPECT_FALSE(f.keychain->Secret("acc").has_value());
}

TEST(KeychainTest, AvailabilityIsProbedOnce) {
  Fixture locked;
  locked.provider->fail_account = "availability-probe";
  EXPECT_FALSE(locked.keychain->Available());
  locked.provider->fail_account.clear();
  // The store would answer now, but the first result is kept.
  EXPECT_FALSE(locked.keychain->Available());
  Fixture present;
  present.entries["availability-probe"] = "x";
  EXPECT_TRUE(present.keychain->Available());
  // No probe entry exists, and kNotFound still counts as a working store.
  Fixture absent;
  EXPECT_TRUE(absent.keychain->Available());
}

TEST(KeychainTest, Base64) {
  EXPECT_EQ(Base64Encode("hello"), "aGVsbG8=");
  EXPECT_EQ(Base64Decode("aGVsbG8="), "hello");
  // Four bytes are one full group of three and one byte over, which takes two padding characters.
  EXPECT_EQ(Base64Decode("aGVsbA=="), "hell");
  EXPECT_EQ(Base64Decode(""), "");
  // Three characters are not a whole group of four.
  EXPECT_FALSE(Base64Decode("abc").has_value());
}

}  // namespace
}  // namespace dravo::keychain
