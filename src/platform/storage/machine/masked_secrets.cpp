/*
 * Turns secret values into salted fingerprints held in a State and tells whether a value was
 * recorded before. RememberMasked first converts a list that still holds plain values, then makes
 * sure there is a salt, then appends what is missing; WasMasked hashes with the same salt and
 * searches the list. The presence of a salt is what tells fingerprints from plain values, so list
 * and salt have to be stored together. Only the State in memory changes; saving it is up to the
 * caller.
 */
#include "platform/storage/machine/masked_secrets.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>

#include "base/strings.h"

namespace dravo::machine {
namespace {

constexpr std::size_t kSaltBytes = 16;

// An existing salt is kept, since a new one would leave the fingerprints already listed without a
// match.
void EnsureSalt(State& state) {
  if (!state.masked_secrets_salt.empty()) return;
  unsigned char salt[kSaltBytes];
  if (RAND_bytes(salt, sizeof salt) != 1) {
    // Without the generator a salt from the clock still keeps fingerprints of different
    // machines apart; what matters most is that the value is never written.
    auto now = std::chrono::system_clock::now().time_since_epoch().count();
    for (std::size_t i = 0; i < sizeof salt; ++i) {
      salt[i] = static_cast<unsigned char>(now >> ((i % 8) * 8));
    }
  }
  state.masked_secrets_salt = base::HexLower(salt, sizeof salt);
}

}  // namespace

std::string SecretFingerprint(std::string_view salt, std::string_view value) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, salt.data(), salt.size());
  EVP_DigestUpdate(ctx, value.data(), value.size());
  EVP_DigestFinal_ex(ctx, digest, &size);
  EVP_MD_CTX_free(ctx);
  return base::HexLower(digest, size);
}

void RememberMasked(State& state, const std::vector<std::string>& values) {
  if (values.empty()) return;
  // Has to come before EnsureSalt: with a salt in place, plain values in the list would pass for
  // fingerprints and stay.
  MendMaskedSecrets(state);
  EnsureSalt(state);
  auto& masked = state.masked_secrets;
  for (const auto& value : values) {
    std::string fingerprint = SecretFingerprint(state.masked_secrets_salt, value);
    // The search also covers values added earlier in this loop, so a value given twice is listed
    // once.
    if (std::find(masked.begin(), masked.end(), fingerprint) == masked.end()) {
      masked.push_back(std::move(fingerprint));
    }
  }
}

bool WasMasked(const State& state, std::string_view value) {
  // Without a salt the list is empty or still holds plain values; the latter answer false until
  // they are mended.
  if (state.masked_secrets_salt.empty()) return false;
  const std::string fingerprint = SecretFingerprint(state.masked_secrets_salt, value);
  return std::find(state.masked_secrets.begin(), state.masked_secrets.end(), fingerprint) !=
         state.masked_secrets.end();
}

bool MendMaskedSecrets(State& state) {
  if (state.masked_secrets.empty() || !state.masked_secrets_salt.empty()) return false;
  std::vector<std::string> values = std::move(state.masked_secrets);
  state.masked_secrets.clear();
  // RememberMasked calls back into this function, which returns at once because the list is now
  // empty; that ends the recursion.
  RememberMasked(state, values);
  return true;
}

}  // namespace dravo::machine
