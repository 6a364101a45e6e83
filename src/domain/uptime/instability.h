#pragma once

// Detects periods in which a target flaps: several separate runs of failures within an hour
// that make up at least 5 % of that hour's checks. A plain value: its owner serialises calls.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "domain/uptime/beat.h"

namespace dravo::uptime {

struct ServerShare {
  std::string server;  // may be empty
  std::int64_t checks = 0;
  std::int64_t failures = 0;
  friend bool operator==(const ServerShare&, const ServerShare&) = default;
};

// One window, from its first to its latest failure.
struct Instability {
  TargetID monitor_id;  // left empty by the watch
  base::Time from{};
  base::Time to{};
  std::int64_t checks = 0;
  std::int64_t failures = 0;
  int streak = 0;  // the longest run of consecutive failures
  // Named servers first, then the empty one; more failures first, then by name.
  std::vector<ServerShare> servers;
  friend bool operator==(const Instability&, const Instability&) = default;
};

class InstabilityWatch {
 public:
  // Feeds one check in time order (only its time, status and server are read); returns the
  // window this check ended, if any.
  std::optional<Instability> Add(const Beat& beat);
  bool Active() const { return active_; }
  std::optional<Instability> Current() const;
  // Closes the open window and returns it; the recent hour is kept.
  std::optional<Instability> Finish();

 private:
  struct WindowBeat {
    base::Time at{};
    bool failed = false;
    bool run_start = false;
    std::string server;
  };
  struct WindowStats {
    std::int64_t checks = 0;
    std::int64_t failures = 0;
    std::map<std::string, ServerShare> servers;
  };

  void Push(WindowBeat beat);
  void Open();
  void Extend(const WindowBeat& beat);
  Instability Window() const;
  Instability Close();

  std::deque<WindowBeat> recent_;  // the last hour
  std::int64_t failures_ = 0;
  std::int64_t runs_ = 0;
  bool last_failed_ = false;
  bool active_ = false;
  base::Time from_{};
  base::Time last_failure_{};
  WindowStats stats_;  // up to the latest failure
  WindowStats tail_;   // passes after it, joining only when another failure follows
  int run_ = 0;
  int streak_ = 0;
};

}  // namespace dravo::uptime
