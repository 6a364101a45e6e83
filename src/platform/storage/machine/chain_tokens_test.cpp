/*
 * Exercises how chain tokens are split between a workspace's chain-tokens.json and a credential
 * store. The fixture builds a Store over a fresh temporary folder, and the tests attach a
 * map-backed credential store to it, then save and read tokens through the handle that
 * Workspace::Tokens returns. The checks compare three places: what the handle gives back, what
 * text the file holds and which entries the credential store has. The fake is shared between
 * fixture and Store, so a test can inspect it after the code under test has used it.
 */
#include "platform/storage/machine/chain_tokens.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::machine {
namespace {

// Credential store over a plain map, its fields public so that a test can look inside or switch it
// off. An unknown account is not a failure: Secret succeeds with an empty optional and
// DeleteSecret erases nothing.
class MemorySecrets final : public keychain::Secrets {
 public:
  std::map<std::string, std::string> entries;
  // Store::UsableSecrets asks for this on each call; false sends secrets to the Store's own memory
  // although this object stays attached.
  bool available = true;
  bool Available() override { return available; }
  Result<std::optional<std::string>> Secret(std::string_view account) override {
    auto it = entries.find(std::string(account));
    if (it == entries.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Result<void> SaveSecret(std::string_view account, std::string_view text) override {
    entries[std::string(account)] = std::string(text);
    return {};
  }
  Result<void> DeleteSecret(std::string_view account) override {
    entries.erase(std::string(account));
    return {};
  }
};

using dravo::testing::ReadFile;

class ChainTokensTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-tokens"};
  void SetUp() override {
    root_ = temp_.path();
    secrets_ = std::make_shared<MemorySecrets>();
    store_ = Store::New(root_);
  }
  // The refresh token is derived from the value, so one text search covers both: "secret-1" gives
  // "r-secret-1". The expiry carries 456 extra microseconds to show what precision survives
  // saving.
  chain::Token Tok(std::string value) {
    chain::Token t;
    t.value = std::move(value);
    t.refresh = "r-" + t.value;
    t.expires_at =
        base::Time{std::chrono::milliseconds{1700000000123} + std::chrono::microseconds{456}};
    t.obtained_at = base::FromUnixMillis(1700000000000);
    t.fingerprint = "fp";
    return t;
  }
  fs::path root_;
  std::shared_ptr<MemorySecrets> secrets_;
  std::shared_ptr<Store> store_;
  base::Context ctx_;
};

TEST_F(ChainTokensTest, SecretsLiveInTheCredentialStore) {
  store_->KeepSecretsIn(secrets_);
  Workspace w = store_->For("/w");
  ChainTokens tokens = w.Tokens();
  ASSERT_TRUE(tokens.SaveToken(ctx_, {"c1", "dev"}, Tok("secret-1")).has_value());
  // An empty environment is a key of its own; its account ends in a bare slash and must not
  // collide with c1/dev.
  ASSERT_TRUE(tokens.SaveToken(ctx_, {"c1", ""}, Tok("secret-2")).has_value());
  std::string file = ReadFile(w.folder() / "chain-tokens.json");
  // The refresh tokens contain "secret-" too, so this rules them out of the file as well.
  EXPECT_EQ(file.find("secret-"), std::string::npos);
  EXPECT_NE(file.find("\"keychain\": true"), std::string::npos);
  // Accounts read folder name, chain, environment; the folder name keeps workspaces apart when
  // they share one credential store.
  EXPECT_TRUE(secrets_->entries.contains(w.FolderName() + "/c1/dev"));
  EXPECT_TRUE(secrets_->entries.contains(w.FolderName() + "/c1/"));
  auto got = tokens.GetToken(ctx_, {"c1", "dev"});
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(got->found);
  EXPECT_EQ(got->token.value, "secret-1");
  EXPECT_EQ(got->token.refresh, "r-secret-1");
  EXPECT_EQ(base::UnixMillis(got->token.expires_at), 1700000000123);  // microseconds dropped
  EXPECT_EQ(got->token.expires_at, base::FromUnixMillis(1700000000123));
  // Forgetting goes by chain alone, so one call must remove both the "dev" entry and the one
  // without an environment.
  ASSERT_TRUE(tokens.ForgetTokens(ctx_, "c1").has_value());
  EXPECT_TRUE(secrets_->entries.empty());
  EXPECT_FALSE(tokens.GetToken(ctx_, {"c1", "dev"})->found);
}

TEST_F(ChainTokensTest, ClearTextTokensMoveIntoTheStore) {
  Workspace w = store_->For("/w");
  fs::create_directories(w.folder());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // token is read.
  std::ofstream(w.folder() / "chain-tokens.json")
      << R"({"tokens": [{"chain": "c", "environment": "", "value": "plain", "obtainedAt": 5, "fingerprint": ""}]})";
  store_->KeepSecretsIn(secrets_);
  // The read alone has to move the token: nothing is saved here, yet the file must no longer hold
  // the value afterwards.
  auto got = w.Tokens().GetToken(ctx_, {"c", ""});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->token.value, "plain");
  EXPECT_FALSE(got->token.HasExpiry());
  EXPECT_EQ(ReadFile(w.folder() / "chain-tokens.json").find("plain"), std::string::npos);
  EXPECT_EQ(secrets_->entries.size(), 1u);
}

TEST_F(ChainTokensTest, WithoutAStoreTokensLiveInMemoryForTheProcess) {
  secrets_->available = false;
  store_->KeepSecretsIn(secrets_);
  Workspace w = store_->For("/w");
  // Each Tokens() call makes a new handle, so a value found by the next call must have been kept
  // by the Store and not by the handle.
  ASSERT_TRUE(w.Tokens().SaveToken(ctx_, {"c", ""}, Tok("mem-token-1")).has_value());
  auto got = w.Tokens().GetToken(ctx_, {"c", ""});
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(got->found);
  EXPECT_EQ(got->token.value, "mem-token-1");
  EXPECT_EQ(got->token.refresh, "r-mem-token-1");
  EXPECT_TRUE(secrets_->entries.empty());
  const auto file = w.folder() / "chain-tokens.json";
  if (fs::exists(file)) {
    EXPECT_EQ(ReadFile(file).find("mem-token"), std::string::npos);
  }

  // Another process of the same user finds nothing to use.
  auto next = Store::New(root_);
  // The second Store shares the folder on disk but has its own memory, which is how it plays the
  // part of another process.
  next->KeepSecretsIn(secrets_);
  EXPECT_FALSE(next->For("/w").Tokens().GetToken(ctx_, {"c", ""})->found);
  // Forgetting works on memory too.
  ASSERT_TRUE(w.Tokens().ForgetTokens(ctx_, "c").has_value());
  EXPECT_FALSE(w.Tokens().GetToken(ctx_, {"c", ""})->found);

  // A store without any credential store attached keeps them the same way.
  auto bare = Store::New(root_);
  Workspace other = bare->For("/other");
  ASSERT_TRUE(other.Tokens().SaveToken(ctx_, {"c", "dev"}, Tok("mem-token-2")).has_value());
  EXPECT_EQ(other.Tokens().GetToken(ctx_, {"c", "dev"})->token.value, "mem-token-2");
}

TEST_F(ChainTokensTest, DamagedFileIsReplacedOnSave) {
  store_->KeepSecretsIn(secrets_);
  Workspace w = store_->For("/w");
  fs::create_directories(w.folder());
  std::ofstream(w.folder() / "chain-tokens.json") << "{not json";
  // Damage is reported as an error, not as "no token"; the save below is what recovers from it.
  EXPECT_FALSE(w.Tokens().GetToken(ctx_, {"c", ""}).has_value());
  ASSERT_TRUE(w.Tokens().SaveToken(ctx_, {"c", ""}, Tok("v")).has_value());
  EXPECT_TRUE(w.Tokens().GetToken(ctx_, {"c", ""})->found);
}

}  // namespace
}  // namespace dravo::machine
