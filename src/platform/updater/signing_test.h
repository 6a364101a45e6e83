#pragma once

// Ed25519 key pairs made by the tests themselves, and signed feed documents. Test-only: the
// program carries no private key and takes its public key from the build's settings.

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "base/base64.h"

namespace dravo::updater::testing {

class TestKey {
 public:
  TestKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
  }
  ~TestKey() { EVP_PKEY_free(key_); }
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;

  // The raw 32-byte public key.
  std::string Public() const {
    std::string out(32, '\0');
    std::size_t size = out.size();
    EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(out.data()), &size);
    return out;
  }
  std::string PublicText() const { return base::Base64Encode(Public()); }

  std::string Sign(const std::string& payload) const {
    std::string signature(64, '\0');
    std::size_t size = signature.size();
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(md, reinterpret_cast<unsigned char*>(signature.data()), &size,
                   reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
    EVP_MD_CTX_free(md);
    return signature;
  }

  // The envelope of a feed document.
  std::string Envelope(const std::string& payload) const {
    return R"({"payload":")" + base::Base64Encode(payload) + R"(","signature":")" +
           base::Base64Encode(Sign(payload)) + R"("})";
  }

 private:
  EVP_PKEY* key_ = nullptr;
};

}  // namespace dravo::updater::testing
