#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "domain/traffic/exchange.h"

namespace dravo::capture {

// Stands in for the runtime's recorder where the proxy hands over what it recorded: finished
// exchanges (a pending copy first when one is held), stream totals and message batches. Calls
// come from many threads at once and return at once.
class RecordingSink {
 public:
  void Accept(traffic::Exchange exchange);
  void AcceptStream(traffic::ID id, traffic::Stream stream);
  void AcceptMessages(traffic::ID id, std::vector<traffic::Message> messages);

  // The callbacks as the proxy's options take them; the sink must outlive them.
  std::function<void(traffic::Exchange)> Sink();
  std::function<void(traffic::ID, traffic::Stream)> StreamSink();
  std::function<void(traffic::ID, std::vector<traffic::Message>)> MessageSink();

  // Waits until at least `count` exchanges arrived or the time is up; false on time-out.
  bool WaitFor(std::size_t count, std::chrono::milliseconds timeout);
  std::vector<traffic::Exchange> Exchanges() const;
  std::vector<std::pair<traffic::ID, traffic::Stream>> Streams() const;
  std::vector<traffic::Message> Messages() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<traffic::Exchange> exchanges_;
  std::vector<std::pair<traffic::ID, traffic::Stream>> streams_;
  std::vector<traffic::Message> messages_;
};

}  // namespace dravo::capture
