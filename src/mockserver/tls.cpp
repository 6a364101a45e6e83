#include "mockserver/tls.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>

#include "httpserver/alpn.h"

namespace dravo::mockserver {
namespace {

namespace asio = httpserver::asio;
using httpserver::Task;
using httpserver::tcp;

// Where a handshake keeps the local address of its connection for the certificate choice.
int LocalAddressIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

bool UseCertificate(SSL* ssl, const certs::TlsCertificate& leaf) {
  if (leaf.chain.empty() || !leaf.private_key) return false;
  for (std::size_t i = 0; i < leaf.chain.size(); ++i) {
    const auto* der = reinterpret_cast<const unsigned char*>(leaf.chain[i].data());
    X509* cert = d2i_X509(nullptr, &der, static_cast<long>(leaf.chain[i].size()));
    if (!cert) return false;
    int ok = i == 0 ? SSL_use_certificate(ssl, cert) : SSL_add1_chain_cert(ssl, cert);
    X509_free(cert);
    if (ok != 1) return false;
  }
  return SSL_use_PrivateKey(ssl, leaf.private_key.get()) == 1;
}

template <class T>
Task<std::optional<T>> Within(Task<T> operation, std::chrono::nanoseconds limit) {
  return httpserver::WithTimeout(std::move(operation),
                                 std::chrono::duration_cast<httpserver::Duration>(limit));
}

}  // namespace

TLSSide::TLSSide(CertificateSource source, std::vector<std::string> local_names)
    : context_(httpserver::ssl::context::tls_server),
      source_(std::move(source)),
      local_names_(std::move(local_names)) {}

l10n::Result<std::unique_ptr<TLSSide>> TLSSide::New(CertificateSource source,
                                                    std::vector<std::string> local_names) {
  std::unique_ptr<TLSSide> side(new TLSSide(std::move(source), std::move(local_names)));
  SSL_CTX* ctx = side->context_.native_handle();
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) {
    return std::unexpected(l10n::Error::Plain("TLS 1.2 not available"));
  }
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  httpserver::SelectProtocol(ctx, httpserver::AlpnOffer::kHTTP1);
  SSL_CTX_set_cert_cb(ctx, &TLSSide::ChooseCertificate, side.get());
  return side;
}

int TLSSide::ChooseCertificate(SSL* ssl, void* arg) {
  auto* side = static_cast<TLSSide*>(arg);
  std::vector<std::string> names;
  if (const char* server_name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
      server_name && *server_name) {
    names.emplace_back(server_name);
  } else {
    const auto* local = static_cast<const std::string*>(SSL_get_ex_data(ssl, LocalAddressIndex()));
    names.push_back(local && !local->empty() ? *local : "127.0.0.1");
    names.insert(names.end(), side->local_names_.begin(), side->local_names_.end());
  }
  auto leaf = side->source_(names);
  if (!leaf || !*leaf) return 0;
  return UseCertificate(ssl, **leaf) ? 1 : 0;
}

httpserver::Prepare DualPrepare(TLSSide* tls, std::chrono::nanoseconds first_byte,
                                std::chrono::nanoseconds handshake) {
  return [tls, first_byte,
          handshake](tcp::socket& socket) -> Task<std::optional<httpserver::Prepared>> {
    std::array<unsigned char, 1> first{};
    auto peek = [&]() -> Task<std::size_t> {
      auto [ec, n] = co_await socket.async_receive(asio::buffer(first), tcp::socket::message_peek,
                                                   asio::as_tuple(asio::use_awaitable));
      co_return ec ? 0 : n;
    };
    auto peeked = co_await Within(peek(), first_byte);
    if (!peeked || *peeked == 0) co_return std::nullopt;
    if (first[0] != 0x16) {
      co_return httpserver::Prepared{httpserver::AnyStream(std::move(socket)), {}};
    }
    if (!tls) co_return std::nullopt;
    boost::system::error_code ec;
    auto local = socket.local_endpoint(ec);
    std::string local_address;
    if (!ec) {
      auto address = local.address();
      if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
      }
      local_address = address.to_string();
    }
    auto stream = std::make_unique<httpserver::TLSSocket>(std::move(socket), tls->context());
    SSL_set_ex_data(stream->native_handle(), LocalAddressIndex(), &local_address);
    auto shake = [&]() -> Task<bool> {
      auto [failed] = co_await stream->async_handshake(httpserver::ssl::stream_base::server,
                                                       asio::as_tuple(asio::use_awaitable));
      co_return !failed;
    };
    auto done = co_await Within(shake(), handshake);
    SSL_set_ex_data(stream->native_handle(), LocalAddressIndex(), nullptr);
    if (!done || !*done) {
      boost::system::error_code ignored;
      stream->next_layer().close(ignored);
      co_return std::nullopt;
    }
    co_return httpserver::Prepared{httpserver::AnyStream(std::move(stream)), {}};
  };
}

}  // namespace dravo::mockserver
