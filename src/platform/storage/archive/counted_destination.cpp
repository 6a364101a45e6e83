/*
 * Passes each chunk to the next destination and adds it to a running SHA-256 and a byte count once
 * it is accepted. Sum finishes a copy of the digest, so it may be asked between writes.
 */
#include "platform/storage/archive/counted_destination.h"

#include <openssl/evp.h>

#include <utility>

#include "base/strings.h"

namespace dravo::archive {

CountedDestination::CountedDestination(Destination next)
    : next_(std::move(next)), digest_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
  // A digest that cannot start is dropped, which leaves a null digest_ as the one sign that Write
  // and Sum test for.
  if (digest_ && EVP_DigestInit_ex(digest_.get(), EVP_sha256(), nullptr) != 1) digest_.reset();
}

CountedDestination::~CountedDestination() = default;

Destination CountedDestination::Through() {
  return [this](std::string_view bytes) { return Write(bytes); };
}

l10n::Result<void> CountedDestination::Write(std::string_view bytes) {
  if (!digest_) return std::unexpected(l10n::Error::Plain("SHA-256 is unavailable"));
  // A refused chunk returns here, before the hash and the count change.
  if (auto written = next_(bytes); !written) return written;
  EVP_DigestUpdate(digest_.get(), bytes.data(), bytes.size());
  bytes_ += static_cast<std::int64_t>(bytes.size());
  return {};
}

std::string CountedDestination::Sum() const {
  if (!digest_) return {};
  // A copy keeps the running digest open for later bytes.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), digest_.get()) != 1 ||
      EVP_DigestFinal_ex(copy.get(), out, &size) != 1) {
    return {};
  }
  return base::HexLower(out, size);
}

}  // namespace dravo::archive
