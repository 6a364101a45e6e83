#include "platform/network/dialer.h"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "platform/network/fault.h"
#include "platform/network/system.h"

namespace dravo::network {

namespace {

using Steady = std::chrono::steady_clock;

l10n::Error DialError(std::string_view network, std::string_view address, std::string_view why) {
  return l10n::Error::Plain("dial " + std::string(network) + " " + std::string(address) + ": " +
                            std::string(why));
}

std::optional<std::uint16_t> ParsePort(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// One connection attempt to one address.
l10n::Result<Socket> Connect(std::stop_token stop, std::string_view network, const Address& address,
                             std::uint16_t port, std::optional<Steady::time_point> deadline) {
  std::string target = JoinHostPort(address.String(), std::to_string(port));
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (address.Is4()) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    std::memcpy(&in->sin_addr, address.Bytes().data(), 4);
    length = sizeof(sockaddr_in);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    std::memcpy(&in6->sin6_addr, address.Bytes().data(), 16);
    if (!address.zone().empty()) in6->sin6_scope_id = if_nametoindex(address.zone().c_str());
    length = sizeof(sockaddr_in6);
  }
  Socket socket(::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.is_open()) return std::unexpected(l10n::Error::Os("socket", "", errno));
  int rc;
  do {
    rc = ::connect(socket.fd(), reinterpret_cast<sockaddr*>(&storage), length);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno != EINPROGRESS) {
    return std::unexpected(l10n::Error::Os("dial " + std::string(network), target, errno));
  }
  while (rc != 0) {
    if (stop.stop_requested()) {
      return std::unexpected(l10n::ContextEndError(
          true, "dial " + std::string(network) + " " + target + ": operation was canceled"));
    }
    int wait_ms = 50;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Steady::now());
      if (left.count() <= 0) {
        return std::unexpected(FaultError(
            Fault::kTimeout, "dial " + std::string(network) + " " + target + ": i/o timeout"));
      }
      if (left.count() < wait_ms) wait_ms = static_cast<int>(left.count());
    }
    pollfd pfd{socket.fd(), POLLOUT, 0};
    int ready = ::poll(&pfd, 1, wait_ms);
    if (ready < 0 && errno != EINTR) return std::unexpected(l10n::Error::Os("poll", "", errno));
    if (ready <= 0) continue;
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) {
      return std::unexpected(l10n::Error::Os("dial " + std::string(network), target, error));
    }
    rc = 0;
  }
  int flags = ::fcntl(socket.fd(), F_GETFL);
  ::fcntl(socket.fd(), F_SETFL, flags & ~O_NONBLOCK);
  return socket;
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

int Socket::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

l10n::Result<std::vector<Address>> Dialer::Lookup(std::string_view host) const {
  if (auto literal = Address::Parse(host)) return std::vector<Address>{*literal};
  return resolver ? resolver(host) : Resolve(host);
}

l10n::Result<Socket> Dialer::Dial(std::stop_token stop, std::string_view network,
                                  std::string_view address) const {
  if (network != "tcp" && network != "tcp4" && network != "tcp6") {
    return std::unexpected(DialError(network, address, "unknown network " + std::string(network)));
  }
  auto split = SplitHostPort(address);
  if (!split) return std::unexpected(split.error());
  auto port = ParsePort(split->port);
  if (!port) return std::unexpected(DialError(network, address, "unknown port"));
  std::optional<Steady::time_point> deadline;
  if (timeout.count() > 0) deadline = Steady::now() + timeout;

  auto addresses = Lookup(split->host);
  if (!addresses) return std::unexpected(addresses.error());
  std::optional<l10n::Error> first;
  for (const Address& candidate : *addresses) {
    if ((network == "tcp4" && !candidate.Is4()) || (network == "tcp6" && !candidate.Is6())) {
      continue;
    }
    if (control) {
      if (auto allowed = control(network, JoinHostPort(candidate.String(), split->port));
          !allowed) {
        if (!first) first = allowed.error();
        continue;
      }
    }
    auto connected = Connect(stop, network, candidate, *port, deadline);
    if (connected) return connected;
    if (!first) first = connected.error();
  }
  if (!first) first = DialError(network, address, "no suitable address found");
  return std::unexpected(*first);
}

}  // namespace dravo::network
