#pragma once

// A loopback HTTP server for tests that writes down every request it gets (method, target and
// header lines) and answers each with one fixed status and body, then closes the connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dravo::metrika::testing {

struct CapturedRequest {
  std::string method;
  std::string target;
  std::string head;  // every line of the request head
};

class CaptureServer {
 public:
  explicit CaptureServer(int status = 200, std::string body = "")
      : status_(status), body_(std::move(body)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
  }
  ~CaptureServer() {
    thread_.request_stop();
    thread_.join();
    ::close(fd_);
  }

  std::string URL(std::string_view path = "/collect") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  // Makes the server wait this long before it answers.
  void Delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mu_);
    delay_ = delay;
  }
  std::vector<CapturedRequest> Requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  // Waits until `count` requests arrived or `timeout` passed.
  bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
  }

 private:
  void Serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int conn = ::accept(fd_, nullptr, nullptr);
      if (conn < 0) continue;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd c{conn, POLLIN, 0};
        if (::poll(&c, 1, 2000) <= 0) break;
        ssize_t n = ::read(conn, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      CapturedRequest request;
      request.head = head.substr(0, head.find("\r\n\r\n"));
      const auto sp1 = head.find(' ');
      const auto sp2 = head.find(' ', sp1 + 1);
      if (sp1 != std::string::npos && sp2 != std::string::npos) {
        request.method = head.substr(0, sp1);
        request.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
      }
      std::chrono::milliseconds delay;
      {
        std::lock_guard lock(mu_);
        requests_.push_back(request);
        delay = delay_;
      }
      cv_.notify_all();
      for (auto until = std::chrono::steady_clock::now() + delay;
           std::chrono::steady_clock::now() < until && !stop.stop_requested();) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      const std::string answer = "HTTP/1.1 " + std::to_string(status_) +
                                 " X\r\nContent-Length: " + std::to_string(body_.size()) +
                                 "\r\nConnection: close\r\n\r\n" + body_;
      (void)!::write(conn, answer.data(), answer.size());
      ::close(conn);
    }
  }

  int status_;
  std::string body_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::chrono::milliseconds delay_{0};
  std::vector<CapturedRequest> requests_;
  std::jthread thread_;
};

// The decoded query parameters of a captured target.
inline std::vector<std::pair<std::string, std::string>> QueryOf(std::string_view target) {
  auto decode = [](std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        out.push_back(' ');
      } else if (s[i] == '%' && i + 2 < s.size()) {
        out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
      } else {
        out.push_back(s[i]);
      }
    }
    return out;
  };
  std::vector<std::pair<std::string, std::string>> out;
  const auto q = target.find('?');
  if (q == std::string_view::npos) return out;
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    out.emplace_back(decode(pair.substr(0, eq)),
                     eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return out;
}

}  // namespace dravo::metrika::testing
