// Probes 100 loopback TLS servers, 8 of which accept and then never answer, twice over: the time
// each round takes (the silent ones run into the 20 s limit), the most connections open at once
// as the servers count them, and the resident memory after each round.
//
//   dravo_bench_tlsprobe

#include <fmt/format.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bench/peak_memory.h"
#include "platform/tlsprobe/prober.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTargets = 100;
constexpr int kSilentEvery = 13;  // targets 0, 13, 26 ... 91: eight silent servers

std::atomic<int> open_now{0};
std::atomic<int> open_max{0};

void Opened() {
  const int now = ++open_now;
  int seen = open_max.load();
  while (now > seen && !open_max.compare_exchange_weak(seen, now)) {
  }
}

SSL_CTX* ServerContext() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("bench.test"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_use_PrivateKey(ctx, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return ctx;
}

// One listener; each connection on a thread of its own, counted while the server serves it (a
// silent one until the client gives up).
class Server {
 public:
  Server(SSL_CTX* ctx, bool silent) : ctx_(ctx), silent_(silent) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 16);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::jthread([this] { Accept(); });
  }
  ~Server() {
    ::shutdown(fd_, SHUT_RDWR);
    acceptor_.join();
    connections_.clear();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  void Accept() {
    for (;;) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      Opened();
      connections_.clear();  // joins the connection of the round before, long finished
      connections_.emplace_back([this, client] { Serve(client); });
    }
  }
  void Serve(int client) {
    if (!silent_) {
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, client);
      SSL_accept(ssl);
      SSL_free(ssl);
      // Done once the handshake is: counting until the client's close arrives would let a
      // connection of the next probe overlap in the count by a few microseconds.
      --open_now;
      ::close(client);
      return;
    }
    char buffer[4096];
    while (::recv(client, buffer, sizeof buffer, 0) > 0) {
    }
    --open_now;
    ::close(client);
  }

  SSL_CTX* ctx_;
  bool silent_;
  int fd_ = -1;
  int port_ = 0;
  std::jthread acceptor_;
  std::vector<std::jthread> connections_;
};

}  // namespace

int main() {
  ::signal(SIGPIPE, SIG_IGN);  // the servers write with plain write(2)
  SSL_CTX* ctx = ServerContext();
  std::vector<std::unique_ptr<Server>> servers;
  std::vector<dravo::tlsprobe::Target> targets;
  for (int i = 0; i < kTargets; ++i) {
    servers.push_back(std::make_unique<Server>(ctx, i % kSilentEvery == 0));
    targets.push_back({"127.0.0.1", servers.back()->port()});
  }
  const dravo::tlsprobe::Prober prober;
  fmt::print("{} targets, {} silent, limit {} s per probe\n", kTargets,
             (kTargets + kSilentEvery - 1) / kSilentEvery,
             std::chrono::duration_cast<std::chrono::seconds>(prober.Deadline()).count());
  const long before = dravo::bench::StatusKB("VmRSS:");
  for (int round = 1; round <= 2; ++round) {
    const auto start = Clock::now();
    auto results = prober.ProbeAll(dravo::base::Context::Background(), targets);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    int reachable = 0;
    for (const auto& result : results) reachable += result.Reachable() ? 1 : 0;
    // The servers' count may pass the prober's four by one: a close reaches a server's thread a
    // moment after the prober has freed the slot and dialled the next target.
    fmt::print(
        "round {}: {:.1f} s, {} reachable, at most {} connections seen open at once by the "
        "servers, RSS {} KiB (before the first round {} KiB)\n",
        round, seconds, reachable, open_max.load(), dravo::bench::StatusKB("VmRSS:"), before);
  }
  servers.clear();
  SSL_CTX_free(ctx);
  return 0;
}
