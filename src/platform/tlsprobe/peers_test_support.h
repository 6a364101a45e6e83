#pragma once

// Real TLS peers on loopback for the probe's tests and its callers': certificates made at test
// time with the openssl tool, servers run as child processes, and small listeners of our own that
// close, reset or stay silent.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/child.h"
#include "testing/loopback.h"

namespace dravo::tlsprobe::test {

// Certificates and keys (PEM files) made once in a private folder.
struct Pki {
  std::filesystem::path dir;
  std::string File(std::string_view name) const { return (dir / name).string(); }
};
// Makes: root.pem (a CA), inter.pem (an intermediate under it) and, signed by the intermediate
// unless said otherwise, the leaves valid, expired, future, wrongname, sha1 and rsa1024 (each
// NAME.pem with NAME.key), plus selfsigned.pem/.key. Aborts the test binary when openssl fails.
const Pki& Certificates();

// A program serving on a loopback port, ended at the end. It runs without OPENSSL_CONF, so
// a test's strict configuration binds only the probe.
class Peer {
 public:
  // `argv` with "{port}" replaced; waits until the port accepts.
  explicit Peer(std::vector<std::string> argv);
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer();
  int port() const { return port_; }
  bool ready() const { return ready_; }

 private:
  int port_ = 0;
  bool ready_ = false;
  std::unique_ptr<testing::Child> child_;
};

// `openssl s_server` with a certificate (and chain) and extra arguments.
std::vector<std::string> TlsServer(const std::string& cert, const std::string& key,
                                   std::vector<std::string> extra = {});

// Listens on 127.0.0.1 and treats each connection as told, on a thread of its own.
class RawServer {
 public:
  enum class Mode {
    kClose,   // closes at once
    kReset,   // resets at once (linger 0)
    kSilent,  // never accepts: connections wait in the backlog
    kHold,    // accepts and closes after `hold_ms`, counting open connections
  };
  // Connections open at once, shared by the servers that count together.
  struct Gauge {
    std::atomic<int> open{0};
    std::atomic<int> max_open{0};
  };
  explicit RawServer(Mode mode, int hold_ms = 0, std::shared_ptr<Gauge> gauge = nullptr);
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;
  ~RawServer();
  int port() const { return listener_.Port(); }
  int Accepted() const { return accepted_.load(); }

 private:
  void Serve(std::stop_token stop);

  Mode mode_;
  int hold_ms_;
  std::shared_ptr<Gauge> gauge_;
  testing::LoopbackListener listener_;
  std::atomic<int> accepted_{0};
  std::jthread thread_;
};

}  // namespace dravo::tlsprobe::test
