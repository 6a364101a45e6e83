#include "platform/tlsprobe/handshake.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

#include "platform/network/fault.h"
#include "platform/tlsprobe/errors.h"

namespace dravo::tlsprobe {

namespace {

using Clock = std::chrono::steady_clock;
using network::Fault;
using network::FaultError;

// TLS 1.3's suites are configured apart from the older ones; every one OpenSSL implements.
constexpr const char* kTls13Suites =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:"
    "TLS_AES_128_CCM_SHA256:TLS_AES_128_CCM_8_SHA256";

struct Free {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// Every setting is made after the context exists, so that a system configuration (which applies
// when a context is created) cannot raise the minimum version, the security level or the suites.
SSL_CTX* ProbeContext() {
  static SSL_CTX* const context = [] {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) return ctx;
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx, 0);
    SSL_CTX_set_cipher_list(ctx, "DEFAULT:ALL:@SECLEVEL=0");
    SSL_CTX_set_ciphersuites(ctx, kTls13Suites);
    // Servers without secure renegotiation are refused by OpenSSL 3 otherwise.
    SSL_CTX_set_options(ctx, SSL_OP_LEGACY_SERVER_CONNECT);
    SSL_CTX_set_max_cert_list(ctx, static_cast<long>(kMaxCertListBytes));
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    return ctx;
  }();
  return context;
}

std::string Prefix(std::string_view peer) { return "tls handshake with " + std::string(peer); }

l10n::Error Canceled(std::string_view peer) {
  return l10n::ContextEndError(true, Prefix(peer) + ": operation was canceled");
}

l10n::Error TimedOut(std::string_view peer) {
  return FaultError(Fault::kTimeout, Prefix(peer) + ": i/o timeout");
}

// Waits until the socket is ready for `events`; polls in short steps to notice a stop.
l10n::Result<void> Wait(int fd, short events, std::string_view peer, Clock::time_point deadline,
                        const std::stop_token& stop) {
  for (;;) {
    if (stop.stop_requested()) return std::unexpected(Canceled(peer));
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::unexpected(TimedOut(peer));
    pollfd pfd{fd, events, 0};
    int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
    if (ready < 0 && errno != EINTR) return std::unexpected(l10n::Error::Os("poll", "", errno));
    if (ready > 0) return {};
  }
}

// Sends what the TLS library queued for the peer.
l10n::Result<void> Flush(int fd, BIO* out, std::string_view peer, Clock::time_point deadline,
                         const std::stop_token& stop) {
  char* data = nullptr;
  long pending = BIO_get_mem_data(out, &data);
  std::size_t sent = 0;
  while (sent < static_cast<std::size_t>(pending)) {
    ssize_t n = ::send(fd, data + sent, static_cast<std::size_t>(pending) - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (auto ready = Wait(fd, POLLOUT, peer, deadline, stop); !ready) return ready;
      continue;
    }
    const int error = errno;
    l10n::Error failed = l10n::Error::Os("write tcp", peer, error);
    // EPIPE: the peer ended the stream while we were still speaking.
    if (error == EPIPE) return std::unexpected(network::FaultOver(Fault::kEarlyEnd, failed));
    return std::unexpected(failed);
  }
  (void)BIO_reset(out);
  return {};
}

bool IsNotTlsRecord(int reason) {
  switch (reason) {
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
    case SSL_R_RECORD_LENGTH_MISMATCH:
    case SSL_R_ENCRYPTED_LENGTH_TOO_LONG:
    case SSL_R_UNKNOWN_PROTOCOL:
    case SSL_R_WRONG_SSL_VERSION:
    case SSL_R_UNEXPECTED_RECORD:
      return true;
    default:
      return false;
  }
}

// The TLS library's failure as a typed error; the oldest queued error says what went wrong first.
l10n::Error TlsFailure(std::string_view peer) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return FaultError(Fault::kEarlyEnd, Prefix(peer) + ": EOF");
  int reason = ERR_GET_REASON(code);
  const char* text = ERR_reason_error_string(code);
  std::string why = text != nullptr ? text : fmt::format("error {:#x}", code);
  if (ERR_GET_LIB(code) != ERR_LIB_SSL) return l10n::Error::Plain(Prefix(peer) + ": " + why);
  if (reason >= SSL_AD_REASON_OFFSET && reason < SSL_AD_REASON_OFFSET + 256) {
    const char* alert = SSL_alert_desc_string_long(reason - SSL_AD_REASON_OFFSET);
    return FaultError(Fault::kTlsAlert, Prefix(peer) + ": the server sent the alert " +
                                            std::string(alert != nullptr ? alert : why));
  }
  if (IsNotTlsRecord(reason)) {
    return FaultError(Fault::kNotTls,
                      Prefix(peer) + ": the server's answer is not a TLS record (" + why + ")");
  }
  if (reason == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
    return FaultError(Fault::kEarlyEnd, Prefix(peer) + ": unexpected EOF");
  }
  if (reason == SSL_R_EXCESSIVE_MESSAGE_SIZE) return kChainTooLarge;
  if (reason == SSL_R_CERTIFICATE_VERIFY_FAILED) {
    return FaultError(Fault::kCertificate, Prefix(peer) + ": " + why);
  }
  return l10n::Error::Plain(Prefix(peer) + ": " + why);
}

std::string SuiteName(const SSL_CIPHER* cipher) {
  if (cipher == nullptr) return {};
  if (const char* name = SSL_CIPHER_standard_name(cipher)) return name;
  return fmt::format("0x{:04X}", SSL_CIPHER_get_protocol_id(cipher));
}

l10n::Result<std::vector<certs::Certificate>> PeerChain(SSL* ssl) {
  std::vector<certs::Certificate> out;
  STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
  if (chain == nullptr) return out;
  const int count = sk_X509_num(chain);
  if (count > static_cast<int>(kMaxCerts)) return std::unexpected(kChainTooLong);
  for (int i = 0; i < count; ++i) {
    unsigned char* der = nullptr;
    int length = i2d_X509(sk_X509_value(chain, i), &der);
    if (length <= 0) continue;
    auto parsed = certs::Certificate::FromDer(
        std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length)));
    OPENSSL_free(der);
    if (!parsed) return std::unexpected(parsed.error());
    out.push_back(std::move(*parsed));
  }
  return out;
}

}  // namespace

std::string VersionName(int version) {
  switch (version) {
    case TLS1_VERSION:
      return "TLS 1.0";
    case TLS1_1_VERSION:
      return "TLS 1.1";
    case TLS1_2_VERSION:
      return "TLS 1.2";
    case TLS1_3_VERSION:
      return "TLS 1.3";
    default:
      return fmt::format("0x{:04X}", version & 0xFFFF);
  }
}

l10n::Result<Handshaken> Handshake(network::Socket& socket, std::string_view server_name,
                                   std::string_view peer, Clock::time_point deadline,
                                   std::stop_token stop) {
  SSL_CTX* ctx = ProbeContext();
  if (ctx == nullptr) return std::unexpected(TlsFailure(peer));
  std::unique_ptr<SSL, Free> ssl(SSL_new(ctx));
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  if (!ssl || in == nullptr || out == nullptr) {
    BIO_free(in);
    BIO_free(out);
    return std::unexpected(TlsFailure(peer));
  }
  BIO_set_mem_eof_return(in, -1);
  BIO_set_mem_eof_return(out, -1);
  SSL_set_bio(ssl.get(), in, out);
  SSL_set_connect_state(ssl.get());
  if (!server_name.empty() &&
      SSL_set_tlsext_host_name(ssl.get(), std::string(server_name).c_str()) != 1) {
    return std::unexpected(TlsFailure(peer));
  }
  const int fd = socket.fd();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  ERR_clear_error();
  for (;;) {
    int rc = SSL_do_handshake(ssl.get());
    if (auto flushed = Flush(fd, out, peer, deadline, stop); !flushed) {
      ERR_clear_error();
      return std::unexpected(flushed.error());
    }
    if (rc == 1) break;
    if (SSL_get_error(ssl.get(), rc) != SSL_ERROR_WANT_READ) {
      return std::unexpected(TlsFailure(peer));
    }
    if (auto ready = Wait(fd, POLLIN, peer, deadline, stop); !ready)
      return std::unexpected(ready.error());
    char buffer[16 * 1024];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return std::unexpected(FaultError(Fault::kEarlyEnd, Prefix(peer) + ": EOF"));
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return std::unexpected(l10n::Error::Os("read tcp", peer, errno));
    }
    BIO_write(in, buffer, static_cast<int>(n));
  }

  Handshaken done;
  done.tls_version = VersionName(SSL_version(ssl.get()));
  done.cipher = SuiteName(SSL_get_current_cipher(ssl.get()));
  auto chain = PeerChain(ssl.get());
  if (!chain) return std::unexpected(chain.error());
  done.certs = std::move(*chain);
  // Freed without a close notification: the probe sends nothing after the handshake.
  return done;
}

}  // namespace dravo::tlsprobe
