#pragma once

// A TCP socket listening on 127.0.0.1 at a free port, closed at the end. Connections queue in
// its backlog; a test that needs answers accepts them itself.

#include <cstdint>
#include <string>

namespace dravo::testing {

// A loopback port below the kernel's range for client sockets that nothing listens on now, for a
// test that binds it later: a port the kernel handed out and released can be taken by any
// program's outgoing connection in between, one chosen below 32768 only by a listener.
int FreePort();

// Whether something accepts TCP connections on 127.0.0.1 at that port now.
bool Accepts(int port);

class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 8);
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  std::uint16_t Port() const { return port_; }
  // "127.0.0.1:<port>".
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace dravo::testing
