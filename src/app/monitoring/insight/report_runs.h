#pragma once

// The reports being written right now, each under the id its caller chose, and the progress they
// publish: a meter per report counts the checks read (from reader threads) and a ticker publishes
// the count every 200 ms while it changes, beside the events that start each stage.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/event_hub.h"

namespace dravo::app {

// The progress of a report being written, as the runtime's hub carries it: its stage ("read",
// "bodies" or "write"), the checks read so far and the estimate.
struct ReportProgress {
  std::string report;
  std::string stage;
  std::int64_t checks = 0;
  std::int64_t expected = 0;
};

class ReportRuns {
 public:
  // Progress goes out on `events`; none goes out without a hub.
  explicit ReportRuns(std::shared_ptr<base::EventHub> events) : events_(std::move(events)) {}

  void Publish(const std::string& id, const std::string& stage, std::int64_t checks,
               std::int64_t expected);

  // A run with a non-empty id cancels any earlier run of that id and can be cancelled by it
  // until its finish. `finish` cancels `ctx` and unregisters this run only.
  struct Run {
    base::Context ctx;
    std::function<void()> finish;
  };
  Run Begin(const base::Context& parent, const std::string& id);
  // An id that is not running is ignored.
  void Cancel(const std::string& id);

 private:
  struct Entry;

  std::mutex mu_;  // guards the members below
  std::map<std::string, std::shared_ptr<Entry>> running_;
  std::shared_ptr<base::EventHub> events_;
};

inline constexpr auto kReportTick = std::chrono::milliseconds(200);

class ReportMeter {
 public:
  using PublishFunction = std::function<void(const std::string& id, const std::string& stage,
                                             std::int64_t checks, std::int64_t expected)>;
  // Starts the ticker.
  ReportMeter(std::string id, std::int64_t expected, PublishFunction publish);
  // Stops the ticker and waits for it; publishes nothing more.
  ~ReportMeter() { Close(); }
  ReportMeter(const ReportMeter&) = delete;
  ReportMeter& operator=(const ReportMeter&) = delete;

  // Publishes the new stage at once with the count so far.
  void Enter(const std::string& stage);
  // Safe from any thread.
  void Add(std::int64_t count) { checks_.fetch_add(count, std::memory_order_relaxed); }
  void Close();

 private:
  void Flush(bool force);

  std::string id_;
  std::int64_t expected_;
  PublishFunction publish_;
  std::atomic<std::int64_t> checks_{0};
  std::mutex mu_;  // guards stage_ and sent_
  std::string stage_;
  std::int64_t sent_ = -1;
  std::jthread ticker_;
};

}  // namespace dravo::app
