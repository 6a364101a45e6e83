/*
 * Checks the fingerprints first on a State in memory, then through a Workspace and its state.json.
 * The second test starts from a file that lists plain values and follows it through a read, an
 * explicit mend and an update.
 */
#include "platform/storage/machine/masked_secrets.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/storage/machine/store.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::machine {
namespace {

using dravo::testing::ReadFile;

TEST(MaskedSecrets, OnlySaltedFingerprintsAreKept) {
  State state;
  RememberMasked(state, {"s3cret-token", "hunter2", "s3cret-token"});
  // Three values go in, one of them twice, so two fingerprints remain.
  ASSERT_EQ(state.masked_secrets.size(), 2u);
  // 16 salt bytes make 32 hexadecimal digits; a SHA-256 digest of 32 bytes makes 64.
  EXPECT_EQ(state.masked_secrets_salt.size(), 32u);
  for (const auto& kept : state.masked_secrets) {
    EXPECT_EQ(kept.size(), 64u);
    EXPECT_EQ(kept.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  EXPECT_EQ(state.masked_secrets[0], SecretFingerprint(state.masked_secrets_salt, "s3cret-token"));
  EXPECT_TRUE(WasMasked(state, "hunter2"));
  EXPECT_FALSE(WasMasked(state, "hunter3"));
  EXPECT_FALSE(WasMasked(State{}, "hunter2"));

  // Another machine's salt gives other fingerprints for the same value.
  State other;
  RememberMasked(other, {"hunter2"});
  EXPECT_NE(other.masked_secrets_salt, state.masked_secrets_salt);
  // "hunter2" was the second value remembered in the first state and the only one in the other,
  // hence the indexes 1 and 0.
  EXPECT_NE(other.masked_secrets[0], state.masked_secrets[1]);
  // Nothing to remember makes no salt.
  State untouched;
  RememberMasked(untouched, {});
  EXPECT_TRUE(untouched.masked_secrets_salt.empty());
}

TEST(MaskedSecrets, FilesThatHeldValuesAreMended) {
  const dravo::testing::TempDir temp("dravo-masked");
  const fs::path& root = temp.path();
  auto store = Store::New(root / "workspaces");
  Workspace w = store->For("/work/api");
  fs::create_directories(w.folder());
  // The missing maskedSecretsSalt is what marks these entries as plain values.
  std::ofstream(w.folder() / "state.json")
      << R"({"directory": "/work/api", "trusted": true, "maskedSecrets": ["sk_live_123", "pw"]})";

  State read = w.Read().state;
  // This mends a copy in memory; the file still holds the values, so the update below has to mend
  // them itself.
  EXPECT_TRUE(MendMaskedSecrets(read));
  EXPECT_TRUE(WasMasked(read, "sk_live_123"));
  EXPECT_FALSE(MendMaskedSecrets(read));  // mended once

  // Any write of the file leaves only fingerprints.
  ASSERT_TRUE(w.Update([](State& s) { s.active_case = "c1"; }));
  const std::string text = ReadFile(w.folder() / "state.json");
  EXPECT_EQ(text.find("sk_live_123"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"pw\""), std::string::npos) << text;
  State written = w.Read().state;
  EXPECT_TRUE(WasMasked(written, "sk_live_123"));
  EXPECT_TRUE(WasMasked(written, "pw"));
  EXPECT_TRUE(written.trusted);
}

}  // namespace
}  // namespace dravo::machine
