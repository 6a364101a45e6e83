#include "httpserver/alpn.h"

#include <openssl/ssl.h>

namespace dravo::httpserver {
namespace {

// In wire form and in order of preference.
constexpr unsigned char kHTTP1[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
constexpr unsigned char kHTTP2First[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

template <const unsigned char* kProtocols, unsigned int kSize>
int Select(SSL*, const unsigned char** out, unsigned char* out_len, const unsigned char* in,
           unsigned int in_len, void*) {
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, out_len, kProtocols, kSize, in, in_len) !=
      OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_NOACK;
  }
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

void SelectProtocol(SSL_CTX* ctx, AlpnOffer offer) {
  if (offer == AlpnOffer::kHTTP2First) {
    SSL_CTX_set_alpn_select_cb(ctx, Select<kHTTP2First, sizeof kHTTP2First>, nullptr);
  } else {
    SSL_CTX_set_alpn_select_cb(ctx, Select<kHTTP1, sizeof kHTTP1>, nullptr);
  }
}

}  // namespace dravo::httpserver
