#pragma once

// A real peer on loopback for a test: a child process that serves on a port and is killed at
// the end.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "testing/loopback.h"

namespace dravo::testing {

class Peer {
 public:
  // Runs `argv` in `dir`. With port < 0 the first line the program prints is its port;
  // otherwise it is told the port and the constructor waits until it accepts there.
  Peer(std::vector<std::string> argv, int port = -1, std::string dir = "/") : port_(port) {
    int out[2];
    if (::pipe(out) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      std::vector<char*> args;
      for (std::string& arg : argv) args.push_back(arg.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    if (port_ < 0) {
      std::string line;
      char c = 0;
      while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
      port_ = std::atoi(line.c_str());
    } else {
      for (int i = 0; i < 200 && !Accepts(port_); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    }
    output_ = out[0];
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(output_);
  }

  int port() const { return port_; }
  std::string Origin(std::string_view host = "127.0.0.1") const {
    return std::string(host) + ":" + std::to_string(port_);
  }

 private:
  pid_t pid_ = -1;
  int port_ = -1;
  int output_ = -1;
};

}  // namespace dravo::testing
