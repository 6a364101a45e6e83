#pragma once

// A small HTTP/1.1 origin server on loopback for tests that send real traffic through the proxy:
// each path answers with fixed bytes (head and body as they go on the wire), one request per
// connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/loopback.h"

namespace dravo::app::testing {

class Origin {
 public:
  struct Route {
    std::string head;  // status line and headers, without the blank line
    std::string body;
    std::chrono::milliseconds delay{0};
    bool held = false;  // answered only after Release()
  };

  explicit Origin(std::map<std::string, Route> routes) : routes_(std::move(routes)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 64) != 0) {
      throw std::runtime_error("origin: listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Origin() {
    {
      std::lock_guard lock(gate_mu_);
      stopping_ = true;
    }
    gate_cv_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    for (auto& t : handlers_) t.join();
  }
  Origin(const Origin&) = delete;
  Origin& operator=(const Origin&) = delete;

  int port() const { return port_; }
  // Waits until a request for `target` has arrived; false after `timeout`.
  bool WaitForArrival(const std::string& target, std::chrono::milliseconds timeout) {
    std::unique_lock lock(gate_mu_);
    return gate_cv_.wait_for(lock, timeout, [&] { return arrived_.contains(target); });
  }
  // Lets held routes answer.
  void Release() {
    {
      std::lock_guard lock(gate_mu_);
      released_ = true;
    }
    gate_cv_.notify_all();
  }
  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The heads of the requests that arrived so far, in order.
  std::vector<std::string> Heads() {
    std::lock_guard lock(gate_mu_);
    return heads_;
  }

 private:
  void Serve() {
    while (!stopping_) {
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::lock_guard lock(mu_);
      handlers_.emplace_back([this, client] { Handle(client); });
    }
  }

  void Handle(int client) {
    std::string in;
    char buffer[4096];
    while (in.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      in.append(buffer, static_cast<std::size_t>(n));
    }
    const auto space = in.find(' ');
    const auto target = in.substr(space + 1, in.find(' ', space + 1) - space - 1);
    auto it = routes_.find(target);
    {
      std::unique_lock lock(gate_mu_);
      arrived_.insert(target);
      heads_.push_back(in.substr(0, in.find("\r\n\r\n") + 2));
      gate_cv_.notify_all();
      if (it != routes_.end() && it->second.held) {
        gate_cv_.wait(lock, [&] { return released_ || stopping_; });
      }
    }
    std::string out;
    if (it == routes_.end()) {
      out = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
      std::this_thread::sleep_for(it->second.delay);
      out = it->second.head + "\r\nContent-Length: " + std::to_string(it->second.body.size()) +
            "\r\nConnection: close\r\n\r\n" + it->second.body;
    }
    std::size_t sent = 0;
    while (sent < out.size()) {
      ssize_t n = ::write(client, out.data() + sent, out.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(client, SHUT_WR);
    while (::read(client, buffer, sizeof buffer) > 0) {
    }
    ::close(client);
  }

  std::map<std::string, Route> routes_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex gate_mu_;
  std::condition_variable gate_cv_;
  std::set<std::string> arrived_;
  std::vector<std::string> heads_;
  bool released_ = false;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::thread> handlers_;
};

using dravo::testing::FreePort;

}  // namespace dravo::app::testing
