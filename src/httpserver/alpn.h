#pragma once

// The protocol choice (ALPN) of the project's TLS servers: the first protocol of the server's
// offer that the client also offers; none in common gives no ALPN answer.

typedef struct ssl_ctx_st SSL_CTX;

namespace dravo::httpserver {

enum class AlpnOffer {
  kHTTP1,       // http/1.1 only
  kHTTP2First,  // h2, then http/1.1
};

void SelectProtocol(SSL_CTX* ctx, AlpnOffer offer);

}  // namespace dravo::httpserver
