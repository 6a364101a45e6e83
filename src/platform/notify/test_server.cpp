// A notification server for the tests that cross processes: it owns the freedesktop name on the
// session bus of its environment, prints "ready" and then each notification it is sent as one
// line "notification <id><TAB><title><TAB><body>", and clicks one when a line "click <id>"
// arrives on standard input. It ends with its input.

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "platform/notify/fake_server_test.h"

namespace {

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\t') c = ' ';
  return text;
}

}  // namespace

int main() {
  dravo::notify::testing::FakeNotificationServer server;
  std::cout << "ready" << std::endl;
  std::atomic<bool> ended = false;
  std::thread input([&] {
    for (std::string line; std::getline(std::cin, line);) {
      if (line.starts_with("click ")) server.Invoke(std::stoul(line.substr(6)), "default");
    }
    ended = true;
  });
  std::size_t printed = 0;
  while (!ended) {
    const auto received = server.Now();
    for (; printed < received.size(); ++printed) {
      const auto& r = received[printed];
      std::cout << "notification " << r.id << '\t' << OneLine(r.title) << '\t' << OneLine(r.body)
                << std::endl;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  input.join();
  return 0;
}
