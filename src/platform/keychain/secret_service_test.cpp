// Runs against a real Secret Service: secret_service_session.sh starts a private D-Bus session
// with an unlocked keyring and sets DRAVO_SECRET_SERVICE=1. Without it the tests skip.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/keychain/keychain.h"
#include "testing/command.h"

namespace dravo::keychain {
namespace {

bool Required() { return std::getenv("DRAVO_SECRET_SERVICE") != nullptr; }

std::string SecretTool(const std::string& account) {
  using dravo::testing::Quoted;
  return dravo::testing::Shell("secret-tool lookup service " + Quoted(kChainTokensService) +
                               " account " + Quoted(account) + " 2>/dev/null")
      .output;
}

TEST(SecretServiceTest, LongSecretsRoundTripInParts) {
  if (!Required()) GTEST_SKIP() << "no private Secret Service session";
  Keychain keychain(std::string(kChainTokensService), System());
  ASSERT_TRUE(keychain.Available());
  std::string secret(7000, 's');
  ASSERT_TRUE(keychain.SaveSecret("ws/chain/env", secret).has_value());
  auto back = keychain.Secret("ws/chain/env");
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  EXPECT_EQ(back->value_or(""), secret);
  // 7000 bytes are 9336 Base64 characters: a head and four part entries.
  EXPECT_TRUE(SecretTool("ws/chain/env").starts_with("5:"));
  EXPECT_EQ(SecretTool("ws/chain/env#4").size(), 1336u);
  ASSERT_TRUE(keychain.SaveSecret("ws/chain/env", "short").has_value());
  EXPECT_EQ(SecretTool("ws/chain/env#1"), "");
  EXPECT_EQ(keychain.Secret("ws/chain/env")->value_or(""), "short");
  ASSERT_TRUE(keychain.DeleteSecret("ws/chain/env").has_value());
  EXPECT_FALSE(keychain.Secret("ws/chain/env")->has_value());
  EXPECT_EQ(SecretTool("ws/chain/env"), "");
}

TEST(SecretServiceTest, UnavailableWithoutASession) {
  if (Required()) GTEST_SKIP() << "runs outside the private session";
  // With no session bus the store is unusable and nothing is written anywhere.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus && *bus) GTEST_SKIP() << "a desktop session is present";
  Keychain keychain(std::string(kChainTokensService), System());
  EXPECT_FALSE(keychain.Available());
}

}  // namespace
}  // namespace dravo::keychain
