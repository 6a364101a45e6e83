#pragma once

// Records the messages of one WebSocket stream (internal): bounded per stream, delivered to the
// message sink in batches off the event loop.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/work_pool.h"
#include "domain/traffic/exchange.h"
#include "proxy/net.h"
#include "proxy/options.h"

namespace dravo::proxy {

struct RecorderLimits {
  std::int64_t messages = 1000;
  std::int64_t payload = 4 * 1024 * 1024;  // sum of the kept bodies
  std::size_t batch = 32;
  std::chrono::milliseconds delay{150};
};

class MessageRecorder : public std::enable_shared_from_this<MessageRecorder> {
 public:
  // Timers run on `loop`; the sink is called on `pool`.
  MessageRecorder(traffic::ID id, std::chrono::steady_clock::time_point started, MessageSink sink,
                  asio::any_io_executor loop, base::WorkPool& pool, RecorderLimits limits = {});

  // The next sequence number and the time since the start, in nanoseconds.
  std::pair<std::int64_t, std::int64_t> Reserve();
  void Add(std::int64_t sequence, std::int64_t offset, const traffic::MessageDirection& direction,
           const traffic::MessageKind& kind, std::int64_t size, bool truncated, std::string body);
  void Flush();
  // Delivers the last batch; later messages are ignored. Gives the number of dropped messages.
  std::int64_t Close();

 private:
  void Deliver();  // mu_ held

  traffic::ID id_;
  std::chrono::steady_clock::time_point started_;
  MessageSink sink_;
  asio::any_io_executor loop_;
  base::WorkPool& pool_;
  RecorderLimits limits_;

  std::mutex mu_;
  std::int64_t sequence_ = 0;
  std::int64_t stored_ = 0;
  std::int64_t payload_ = 0;
  std::int64_t dropped_ = 0;
  std::vector<traffic::Message> pending_;
  std::shared_ptr<asio::steady_timer> timer_;
  bool closed_ = false;
};

}  // namespace dravo::proxy
