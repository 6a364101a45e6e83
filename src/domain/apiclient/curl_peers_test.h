#pragma once

// Real peers for the curl tests: a program's output, the words bash splits a command into, and a
// loopback HTTP/1.1 server that keeps each request as it came off the wire.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "platform/process/spawn.h"

namespace dravo::apiclient::test {

using Words = std::vector<std::string>;

struct Finished {
  int status = -1;
  std::string out;
};

// Runs a program and collects its standard output.
inline Finished RunProgram(const Words& argv) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  auto pid = process::Spawn(argv, fds[1], process::kDiscard);
  ::close(fds[1]);
  Finished run;
  if (!pid) {
    ::close(fds[0]);
    ADD_FAILURE() << argv[0] << ": " << pid.error().Message();
    return run;
  }
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
    run.out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(*pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

inline Words BashWords(const std::string& command) {
  Finished run = RunProgram({"env", "LC_ALL=C.UTF-8", "bash", "-c",
                             "set -f; eval \"set -- $1\"; printf '%s\\0' \"$@\"", "bash", command});
  EXPECT_EQ(run.status, 0) << command;
  Words words;
  std::size_t start = 0;
  for (std::size_t i = 0; i < run.out.size(); ++i) {
    if (run.out[i] == '\0') {
      words.push_back(run.out.substr(start, i - start));
      start = i + 1;
    }
  }
  return words;
}

// An HTTP/1.1 server on a free loopback port that answers 200 and keeps each request as it came.
class Recorder {
 public:
  Recorder() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
  }
  ~Recorder() {
    thread_.request_stop();
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  // The request that came in since the last call, waiting a little for it.
  std::string Take() {
    std::unique_lock lock(mu_);
    arrived_.wait_for(lock, std::chrono::seconds(10), [this] { return !last_.empty(); });
    std::string last = std::move(last_);
    last_.clear();
    return last;
  }

 private:
  void Serve(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      std::string raw = ReadRequest(client);
      {
        std::lock_guard lock(mu_);
        last_ = std::move(raw);
      }
      arrived_.notify_all();
      constexpr std::string_view kAnswer =
          "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!::write(client, kAnswer.data(), kAnswer.size());
      ::close(client);
    }
  }
  static std::string ReadRequest(int client) {
    std::string raw;
    char buf[4096];
    std::size_t need = std::string::npos;
    while (need == std::string::npos || raw.size() < need) {
      pollfd p{client, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      ssize_t n = ::read(client, buf, sizeof buf);
      if (n <= 0) break;
      raw.append(buf, static_cast<std::size_t>(n));
      std::size_t end = raw.find("\r\n\r\n");
      if (need == std::string::npos && end != std::string::npos) {
        std::size_t length = 0;
        std::string lower = base::utf8::ToLower(raw.substr(0, end));
        if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
          length = std::strtoul(lower.c_str() + at + 17, nullptr, 10);
        }
        need = end + 4 + length;
      }
    }
    return raw;
  }

  int fd_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable arrived_;
  std::string last_;
  std::jthread thread_;
};

struct Wire {
  std::string method;
  std::string path;
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::string Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (base::utf8::EqualFold(key, name)) return value;
    }
    return {};
  }
};

inline Wire ParseWire(const std::string& raw) {
  Wire wire;
  std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return wire;
  std::string head = raw.substr(0, end);
  wire.body = raw.substr(end + 4);
  std::size_t line_end = head.find("\r\n");
  std::string line = head.substr(0, line_end);
  std::size_t sp1 = line.find(' ');
  std::size_t sp2 = line.rfind(' ');
  wire.method = line.substr(0, sp1);
  std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t question = target.find('?');
  wire.path = target.substr(0, question);
  if (question != std::string::npos) wire.query = target.substr(question + 1);
  while (line_end != std::string::npos && line_end < head.size()) {
    std::size_t next = head.find("\r\n", line_end + 2);
    std::string header = head.substr(line_end + 2, next - line_end - 2);
    std::size_t colon = header.find(':');
    std::string value = header.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    wire.headers.emplace_back(header.substr(0, colon), value);
    line_end = next;
  }
  return wire;
}

}  // namespace dravo::apiclient::test
