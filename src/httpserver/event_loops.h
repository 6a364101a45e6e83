#pragma once

// The event loops of a server: one io_context per thread, each kept running by a work guard
// until the server stops. A connection and everything it starts run on the loop that accepted
// it. Only the first loop's thread starts with Run; each other one starts when the listener first
// hands a connection to it, so a server at rest keeps one thread. Teardown goes in the order
// servers depend on:
//   Stop      releases the guards, stops the loops and joins their threads;
//   Shutdown  drops the work still queued on every loop before any loop is freed (a coroutine
//             may hold a socket of another loop);
//   Clear     frees the loops (shutting down any not shut down yet).
// Destruction does what is left of the three.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "httpserver/net.h"

namespace dravo::httpserver {

class EventLoops {
 public:
  explicit EventLoops(int count);
  EventLoops(const EventLoops&) = delete;
  EventLoops& operator=(const EventLoops&) = delete;
  ~EventLoops();

  std::vector<asio::any_io_executor> Executors() const;
  asio::io_context& Front() { return *loops_.front(); }

  // Starts the first loop's thread.
  void Run();
  // Starts loop `index`'s thread unless it runs already; nothing before Run or after Stop.
  void Wake(std::size_t index);
  // How many loops have a thread.
  std::size_t Started() const;
  void Stop();
  void Shutdown();
  void Clear();

 private:
  class Loop : public asio::io_context {
   public:
    using asio::execution_context::shutdown;
    using asio::io_context::io_context;
  };

  std::vector<std::unique_ptr<Loop>> loops_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  // Whether each loop's thread runs; set under the lock, read without it on every connection.
  std::unique_ptr<std::atomic<bool>[]> started_;
  std::mutex mu_;
  bool running_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace dravo::httpserver
