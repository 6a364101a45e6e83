/*
 * Hashes with OpenSSL's one-shot EVP_Digest, which sets size to 32 for SHA-256, hence 64
 * hexadecimal digits.
 */
#include "domain/archive/records.h"

#include <openssl/evp.h>

#include "base/strings.h"

namespace dravo::archive {

std::string Sum(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return base::HexLower(digest, size);
}

}  // namespace dravo::archive
