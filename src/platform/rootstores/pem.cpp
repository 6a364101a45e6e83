#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstring>

#include "platform/rootstores/parsers.h"

namespace dravo::rootstores {

std::vector<certs::Certificate> ParsePEM(std::string_view text) {
  std::vector<certs::Certificate> found;
  if (text.empty()) return found;
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  if (bio == nullptr) return found;
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long size = 0;
    ERR_clear_error();
    const int read = PEM_read_bio(bio, &name, &header, &data, &size);
    if (read == 1 && std::strcmp(name, "CERTIFICATE") == 0) {
      auto certificate =
          certs::Certificate::FromDer(std::string_view(reinterpret_cast<char*>(data), size));
      if (certificate) found.push_back(std::move(*certificate));
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    if (read != 1) {
      // No further start line ends the text; a damaged block is passed over.
      const unsigned long error = ERR_peek_last_error();
      if (BIO_eof(bio) || ERR_GET_REASON(error) == PEM_R_NO_START_LINE) break;
    }
  }
  ERR_clear_error();
  BIO_free(bio);
  return found;
}

l10n::Result<std::vector<certs::Certificate>> ParseOpenRoots(std::string_view bytes) {
  std::vector<certs::Certificate> found = ParsePEM(bytes);
  if (found.empty())
    return std::unexpected(l10n::Error::New("platform.truststores.error.list-no-certificates"));
  return found;
}

}  // namespace dravo::rootstores
