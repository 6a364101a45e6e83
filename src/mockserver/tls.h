#pragma once

// Plain HTTP and HTTPS on one port (internal): a look at the first byte of each connection, and
// the TLS side with a leaf chosen per handshake.

#include <chrono>
#include <memory>

#include "httpserver/listener.h"
#include "mockserver/server.h"

namespace dravo::mockserver {

// TLS 1.2 or later, ALPN http/1.1 alone, the leaf for the server name the client sent, else for
// the connection's local address and the local names.
class TLSSide {
 public:
  static l10n::Result<std::unique_ptr<TLSSide>> New(CertificateSource source,
                                                    std::vector<std::string> local_names);
  httpserver::ssl::context& context() { return context_; }

 private:
  TLSSide(CertificateSource source, std::vector<std::string> local_names);
  static int ChooseCertificate(SSL* ssl, void* arg);

  httpserver::ssl::context context_;
  CertificateSource source_;
  std::vector<std::string> local_names_;
};

// Dual-protocol preparation: no byte within `first_byte` closes the connection; 0x16 begins a
// TLS handshake (closed without a TLS side), anything else is plain HTTP.
httpserver::Prepare DualPrepare(TLSSide* tls, std::chrono::nanoseconds first_byte,
                                std::chrono::nanoseconds handshake);

}  // namespace dravo::mockserver
