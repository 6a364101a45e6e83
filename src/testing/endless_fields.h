#pragma once

// A peer on loopback whose answers have a field section that never ends: the head, or the
// trailers after a chunked body's last chunk. It writes field lines until the client stops
// reading (or a cap went out, so that a client without a bound still ends), and counts them.

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/loopback.h"

namespace dravo::testing {

class EndlessFields {
 public:
  enum class Section { kHead, kTrailers };

  explicit EndlessFields(Section section = Section::kTrailers,
                         std::size_t cap = std::size_t{128} << 20)
      : section_(section), cap_(cap) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~EndlessFields() {
    stopping_ = true;
    ::shutdown(listener_.fd(), SHUT_RDWR);
    thread_.join();
  }
  EndlessFields(const EndlessFields&) = delete;
  EndlessFields& operator=(const EndlessFields&) = delete;

  std::string Address() const { return listener_.Address(); }
  // Field bytes written to every client so far.
  std::size_t Sent() const { return sent_; }
  // Connections whose client stopped reading (closed or reset) before the cap.
  int Abandoned() const { return abandoned_; }

 private:
  void Serve() {
    while (!stopping_) {
      pollfd ready{listener_.fd(), POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      int client = ::accept(listener_.fd(), nullptr, nullptr);
      if (client < 0) continue;
      // A client that neither reads nor closes counts as gone.
      timeval limit{.tv_sec = 3, .tv_usec = 0};
      ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      Answer(client);
      ::close(client);
    }
  }

  void Answer(int client) {
    std::string in;
    char buffer[4096];
    while (in.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) return;
      in.append(buffer, static_cast<std::size_t>(n));
    }
    std::string_view start = section_ == Section::kHead
                                 ? "HTTP/1.1 200 OK\r\n"
                                 : "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                   "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n";
    if (!Write(client, start)) return;
    std::string lines;
    for (int i = 0; i < 256; ++i)
      lines += "X-Pad-" + std::to_string(i) + ": " + std::string(200, 'a') + "\r\n";
    for (std::size_t written = 0; written < cap_ && !stopping_; written += lines.size()) {
      if (!Write(client, lines)) {
        ++abandoned_;
        return;
      }
      sent_ += lines.size();
    }
  }

  static bool Write(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  LoopbackListener listener_{16};
  Section section_;
  std::size_t cap_;
  std::atomic<std::size_t> sent_{0};
  std::atomic<int> abandoned_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace dravo::testing
