#pragma once

// A real peer on loopback for a test: a child process that serves on a port and is ended, with
// whatever it started, at the end.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "testing/child.h"

namespace dravo::testing {

class Peer {
 public:
  // Runs `argv` in `dir`. With port < 0 the first line the program prints is its port;
  // otherwise it is told the port and the constructor waits until it accepts there (or ends).
  explicit Peer(std::vector<std::string> argv, int port = -1, std::string dir = "/");
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer();

  int port() const { return port_; }
  std::string Origin(std::string_view host = "127.0.0.1") const {
    return std::string(host) + ":" + std::to_string(port_);
  }

 private:
  int port_ = -1;
  int output_ = -1;
  std::unique_ptr<Child> child_;
};

}  // namespace dravo::testing
