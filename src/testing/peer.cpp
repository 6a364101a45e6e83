#include "testing/peer.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "testing/loopback.h"

namespace dravo::testing {

Peer::Peer(std::vector<std::string> argv, int port, std::string dir) : port_(port) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) std::abort();
  child_ = std::make_unique<Child>(
      argv, process::SpawnOptions{.output = out[1], .directory = std::move(dir)});
  ::close(out[1]);
  if (port_ < 0) {
    std::string read;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') read += c;
    port_ = std::atoi(read.c_str());
  } else {
    for (auto until = std::chrono::steady_clock::now() + kStateDeadline;
         !Accepts(port_) && !child_->Ended() && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  output_ = out[0];
}

Peer::~Peer() {
  child_.reset();
  ::close(output_);
}

}  // namespace dravo::testing
