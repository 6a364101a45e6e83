#pragma once

// Watches the content areas of a workspace folder and reports changed files in batches, so that
// the stores and views concerned can reload what the user edited outside the program.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "l10n/error.h"
#include "platform/logging/logging.h"
#include "platform/watch/change.h"
#include "platform/watch/notifier.h"

namespace dravo::watch {

struct Timing {
  // A batch is reported once changes have been quiet this long...
  std::chrono::milliseconds quiet{250};
  // ...and never later than this after its first change.
  std::chrono::milliseconds limit{1000};
};

// Receives each report, one at a time, on a thread of the watcher; it must not close the watcher.
using Listener = std::function<void(const Change&)>;

class Watcher {
 public:
  // Watches `root` and every folder of its areas; `lag` is how long a new folder may wait
  // before it is watched. The application passes {250 ms, 1 s} and 20 ms. Folders that cannot
  // be watched and failures of the notifier are logged as warnings; watching goes on.
  static l10n::Result<std::unique_ptr<Watcher>> Start(const std::filesystem::path& root,
                                                      Timing timing, std::chrono::milliseconds lag,
                                                      logging::Logger logger, Listener listener);
  // The same over a notifier made beforehand: what it holds already is read first.
  static l10n::Result<std::unique_ptr<Watcher>> Start(const std::filesystem::path& root,
                                                      Timing timing, std::chrono::milliseconds lag,
                                                      logging::Logger logger, Listener listener,
                                                      Notifier notifier);

  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  ~Watcher();

  // Stops watching, waits for a report being delivered, and drops what was not reported yet.
  // Returns the error of closing the notifier; later calls do nothing and return no error.
  l10n::Result<void> Close();

 private:
  class Impl;
  explicit Watcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace dravo::watch
