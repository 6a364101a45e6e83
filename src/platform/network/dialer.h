#pragma once

// Outgoing TCP connections with a hook that sees each address before it is tried.

#include <chrono>
#include <functional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "l10n/error.h"
#include "platform/network/address.h"

namespace dravo::network {

// A connected socket, closed when the object goes.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int Release();

 private:
  int fd_ = -1;
};

// Called with the network ("tcp", "tcp4", "tcp6") and "ip:port" before each connection attempt;
// an error skips that address.
using ConnectHook =
    std::function<l10n::Result<void>(std::string_view network, std::string_view address)>;
using Resolver = std::function<l10n::Result<std::vector<Address>>(std::string_view host)>;

struct Dialer {
  // Limit of one Dial; zero means none.
  std::chrono::milliseconds timeout{0};
  // Asked for host names (IP literals stand for themselves); empty: the system's resolver.
  Resolver resolver;
  ConnectHook control;

  // Resolves the host of "host:port" and tries its addresses in order; the first error is
  // returned when none connects.
  l10n::Result<Socket> Dial(std::stop_token stop, std::string_view network,
                            std::string_view address) const;
  l10n::Result<std::vector<Address>> Lookup(std::string_view host) const;
};

using DialFunc = std::function<l10n::Result<Socket>(std::stop_token stop, std::string_view network,
                                                    std::string_view address)>;

}  // namespace dravo::network
