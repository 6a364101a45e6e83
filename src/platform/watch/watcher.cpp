/*
 * Turns inotify notifications into debounced reports, using two threads. The event loop reads the
 * notifier, watches new folders and passes each tracked path through Collect into pending_; when
 * the debounce time is due, Seal moves the batch to ready_ and wakes the flusher, which builds a
 * Change and calls the listener. mu_ guards the two sets and the debounce times they share. The
 * notifier has no lock: Begin uses it before the loop starts, the loop while it runs, and Close
 * after joining it.
 */
#include "platform/watch/watcher.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/nudge.h"
#include "platform/safefs/safefs.h"
#include "platform/watch/areas.h"
#include "platform/watch/notifier.h"

namespace dravo::watch {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

l10n::Error WatchError(const std::string& path, l10n::Error cause) {
  return l10n::Error::Wrap(std::move(cause), "platform.watch.error.watch", {{"path", path}});
}

// lstat does not follow links, so a symbolic link to a folder is no folder here, just as the
// notifier refuses to watch one.
bool IsFolder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The set makes the areas distinct and ascending, as Change requires: "mocks/a", "mocks/b" and
// "notes/c" give "mocks" and "notes".
std::vector<std::string> AreasOf(const std::vector<std::string>& paths) {
  std::set<std::string> areas;
  for (const std::string& p : paths) {
    std::string_view area = AreaOf(p);
    if (!area.empty()) areas.emplace(area);
  }
  return {areas.begin(), areas.end()};
}

}  // namespace

class Watcher::Impl {
 public:
  Impl(std::string root, Timing timing, std::chrono::milliseconds lag, logging::Logger logger,
       Listener listener, Notifier notifier, safefs::File wake)
      : root_(std::move(root)),
        timing_(timing),
        lag_(lag),
        logger_(std::move(logger)),
        listener_(std::move(listener)),
        notifier_(std::move(notifier)),
        wake_(std::move(wake)) {}

  ~Impl() { (void)Close(); }

  // Adds the first watches on the caller's thread, before the loop exists. Changes made meanwhile
  // wait in the inotify queue until the loop reads them.
  void Begin() {
    for (std::string_view area : kAreas) {
      std::string folder = root_ + "/" + std::string(area);
      if (IsFolder(folder)) AddTree(folder);
    }
    flusher_ = std::jthread([this](std::stop_token stop) { Deliver(stop); });
    loop_ = std::jthread([this] { Run(); });
  }

  // Only the first call does the work and can return its failure; later ones, the destructor's
  // among them, return success. A call made while the first is running waits for it to finish.
  l10n::Result<void> Close() {
    l10n::Result<void> result;
    std::call_once(close_once_, [&] {
      done_.store(true);
      std::uint64_t one = 1;
      (void)!::write(wake_.fd(), &one, sizeof one);
      // The loop must have ended before the notifier is closed, as it uses the notifier without a
      // lock.
      if (loop_.joinable()) loop_.join();
      result = notifier_.Close();
      {
        std::lock_guard lock(mu_);
        due_at_.reset();
      }
      // Waits for a report being delivered; the flusher reports nothing once done is set.
      flusher_.request_stop();
      if (flusher_.joinable()) flusher_.join();
      (void)wake_.Close();
    });
    return result;
  }

 private:
  // The path relative to the root with "/" separators; nothing for a path outside it.
  std::optional<std::string> Relative(const std::string& path) const {
    // Works on the text only, so paths of deleted files can be resolved too. With the root "/ws",
    // "/ws/mocks/a.json" gives "mocks/a.json", "/ws" gives "." and so an empty string, and
    // "/wsx/a" gives "../wsx/a" and so nothing.
    fs::path rel = fs::path(path).lexically_relative(root_);
    if (rel.empty()) return std::nullopt;
    std::string text = rel.generic_string();
    if (text == ".") return std::string();
    // Tests for the whole segment "..", as a name such as "..a" still lies inside the root.
    if (text == ".." || text.starts_with("../")) return std::nullopt;
    return text;
  }

  // Watches every tracked folder of the tree, parents first; failures are counted and the
  // first one logged, and a folder that fails is skipped with everything below it.
  void AddTree(const std::string& top) {
    std::int64_t failures = 0;
    std::optional<l10n::Error> first;
    auto fail = [&](const std::string& path, l10n::Error cause) {
      if (++failures == 1) first = WatchError(path, std::move(cause));
    };
    // A stack instead of recursion: the last folder in the list is the next one handled.
    std::vector<std::string> folders{top};
    while (!folders.empty()) {
      std::string folder = std::move(folders.back());
      folders.pop_back();
      auto rel = Relative(folder);
      // Skipping a hidden folder here also skips all below it, as its children are never listed.
      if (!rel || !Tracked(*rel)) continue;
      // The watch is set before the folder is listed. A sub-folder made in between is then either
      // listed or reported; the other way round it could be missed.
      if (auto added = notifier_.Add(folder); !added) {
        fail(folder, added.error());
        continue;
      }
      DIR* dir = ::opendir(folder.c_str());
      if (dir == nullptr) {
        fail(folder, l10n::Error::Os("open", folder, errno));
        continue;
      }
      std::vector<std::string> children;
      errno = 0;
      while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string child = folder + "/" + std::string(name);
        // Some file systems do not give the entry's type, and only then is the extra lstat needed.
        if (entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && IsFolder(child))) {
          children.push_back(std::move(child));
        }
      }
      if (errno != 0) fail(folder, l10n::Error::Os("readdir", folder, errno));
      ::closedir(dir);
      // Reversed onto the stack, so folders are watched in name order, parents first.
      std::sort(children.rbegin(), children.rend());
      for (std::string& c : children) folders.push_back(std::move(c));
    }
    if (failures > 0) {
      logger_.Warn("some workspace folders are not watched",
                   {{"folders", failures}, {"error", *first}});
    }
  }

  // Adds a path to the open batch and moves the debounce time. Each change postpones the report by
  // timing_.quiet, but never past timing_.limit after the batch's first change. With 100 ms and
  // 1000 ms, a first change at 0 and another at 950, the delay is min(100, 50) = 50 and the report
  // is due at 1000. After the limit the delay is negative, so the report is due at once.
  void Collect(const std::string& rel) {
    std::lock_guard lock(mu_);
    pending_.insert(rel);
    Clock::time_point now = Clock::now();
    if (!first_) first_ = now;
    Clock::duration delay =
        std::min<Clock::duration>(timing_.quiet, timing_.limit - (now - *first_));
    due_at_ = now + delay;
  }

  // Closes the batch and hands it to the flusher. merge leaves behind paths that ready_ already
  // holds, hence the clear. If the flusher is still busy with a report, ready_ collects several
  // batches. Resetting first_ lets the next change start a new limit.
  void Seal() {
    std::lock_guard lock(mu_);
    ready_.merge(pending_);
    pending_.clear();
    first_.reset();
    sealed_.Notify();
  }

  // The event loop. `created` holds new folders that wait for their watches, and lag_at is set
  // exactly while there are some. report_due remembers a report that fell due in that time; settle
  // watches the folders first and then seals it.
  void Run() {
    std::vector<std::string> created;
    std::optional<Clock::time_point> lag_at;
    bool report_due = false;
    auto settle = [&] {
      for (const std::string& folder : created) AddTree(folder);
      created.clear();
      lag_at.reset();
      if (report_due) {
        report_due = false;
        Seal();
      }
    };
    std::vector<Notification> notifications;
    std::vector<l10n::Error> failures;
    while (!done_.load()) {
      // Sleeps until the earlier of the two deadlines, or without limit when neither is set.
      std::optional<Clock::time_point> wake_at = lag_at;
      {
        std::lock_guard lock(mu_);
        if (due_at_ && (!wake_at || *due_at_ < *wake_at)) wake_at = due_at_;
      }
      int timeout = -1;
      if (wake_at) {
        // Rounded up, because 0.4 ms cut down to 0 would make the loop spin until the deadline. A
        // deadline already past becomes 0, as a negative timeout would make poll wait forever.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake_at - Clock::now());
        timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
      }
      pollfd fds[2] = {{notifier_.fd(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
        logger_.Warn("workspace file watching", {{"error", l10n::Error::Os("poll", "", errno)}});
        // Keeps a poll that fails again and again from filling the log and a processor.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      if (done_.load()) break;
      if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
        notifications.clear();
        failures.clear();
        notifier_.Read(notifications, failures);
        for (l10n::Error& failure : failures) {
          // Folders still waiting are watched, and a report held back for them is sealed, before
          // anything newer is handled.
          settle();
          logger_.Warn("workspace file watching", {{"error", failure}});
          if (failure.Is(kChangesLost)) EverythingChanged();
        }
        for (const Notification& n : notifications) {
          // So the lag runs its full time only for the last folder of a burst: if "a" and then "b"
          // are created, "a" is watched as soon as the notification for "b" is handled.
          settle();
          Handle(n, created, lag_at);
        }
      }
      Clock::time_point now = Clock::now();
      bool due = false;
      {
        std::lock_guard lock(mu_);
        if (due_at_ && now >= *due_at_) {
          // Cleared under the lock, so one deadline leads to one report; the next Collect sets a
          // new one.
          due_at_.reset();
          due = true;
        }
      }
      if (due) {
        report_due = true;
        // New folders are watched first, so that the report covers what they hold by then.
        if (created.empty()) settle();
      }
      if (lag_at && now >= *lag_at) settle();
    }
  }

  void Handle(const Notification& n, std::vector<std::string>& created,
              std::optional<Clock::time_point>& lag_at) {
    auto rel = Relative(n.path);
    // The root is watched as well, so names outside the areas arrive here and are dropped.
    if (!rel || !Tracked(*rel)) return;
    // kCreate also covers names moved in, so a renamed folder is added again under its new path.
    // One that is already gone fails the check and is only reported.
    if ((n.ops & kCreate) && IsFolder(n.path)) {
      created.push_back(n.path);
      lag_at = Clock::now() + lag_;
    }
    Collect(*rel);
  }

  // What was lost may be any file, a new folder among them: every area is reported as changed,
  // so the stores read their files again, and watched anew.
  void EverythingChanged() {
    for (std::string_view area : kAreas) {
      const std::string folder = root_ + "/" + std::string(area);
      if (IsFolder(folder)) AddTree(folder);
      // The area's name alone stands for all its files, and is reported even if the folder no
      // longer exists.
      Collect(std::string(area));
    }
  }

  // Delivers sealed batches one at a time; batches sealed during a report go into the next.
  void Deliver(std::stop_token stop) {
    while (sealed_.Wait(stop)) Flush();
  }

  // Takes all sealed paths in one step and reports them without holding mu_, so that the event
  // loop can go on collecting during a slow listener. done_ is tested again after the lock, in
  // case Close began in between.
  void Flush() {
    if (done_.load()) return;
    std::vector<std::string> paths;
    {
      std::lock_guard lock(mu_);
      paths.assign(ready_.begin(), ready_.end());
      ready_.clear();
    }
    // An empty batch is possible: a change that arrives while a report waits for new folders is
    // sealed with it, yet its own deadline still comes and seals nothing.
    if (done_.load() || paths.empty()) return;
    // The members are initialised from left to right, so AreasOf reads the paths before they are
    // moved away.
    Change change{AreasOf(paths), std::move(paths)};
    // Runs on the flusher's thread, which Close joins; the listener must therefore not call Close
    // itself.
    if (listener_) listener_(change);
  }

  const std::string root_;
  const Timing timing_;
  const std::chrono::milliseconds lag_;
  const logging::Logger logger_;
  const Listener listener_;
  Notifier notifier_;  // used by the event loop only, and by Close after it ended
  safefs::File wake_;  // an eventfd that ends the wait of the event loop

  std::mutex mu_;
  std::set<std::string> pending_;
  std::set<std::string> ready_;
  std::optional<Clock::time_point> first_;
  std::optional<Clock::time_point> due_at_;  // the debounce timer
  base::Nudge sealed_;

  std::atomic<bool> done_{false};
  std::once_flag close_once_;
  // Declared after everything the threads use, and started in Begin, when the whole object is
  // built.
  std::jthread flusher_;
  std::jthread loop_;
};

l10n::Result<std::unique_ptr<Watcher>> Watcher::Start(const fs::path& root, Timing timing,
                                                      std::chrono::milliseconds lag,
                                                      logging::Logger logger, Listener listener) {
  auto notifier = Notifier::New();
  if (!notifier) {
    return std::unexpected(
        l10n::Error::Wrap(notifier.error(), "platform.watch.error.start-file-watching"));
  }
  return Start(root, timing, lag, std::move(logger), std::move(listener), std::move(*notifier));
}

// Takes over the notifier and closes it if starting fails.
l10n::Result<std::unique_ptr<Watcher>> Watcher::Start(const fs::path& root, Timing timing,
                                                      std::chrono::milliseconds lag,
                                                      logging::Logger logger, Listener listener,
                                                      Notifier notifier) {
  // Relative compares path text, so the root is brought into one plain form first: "/ws/./data/"
  // becomes "/ws/data".
  std::string clean = root.lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    l10n::Error cause = l10n::Error::Os("eventfd", "", errno);
    (void)notifier.Close();
    return std::unexpected(l10n::Error::Wrap(cause, "platform.watch.error.start-file-watching"));
  }
  safefs::File wake_file(wake, "eventfd");
  // The root itself, so that area folders made, removed or moved later are noticed.
  if (auto added = notifier.Add(clean); !added) {
    // A failure to close is reported along with the one that stopped the start, not in its place.
    std::vector<l10n::Error> errors{WatchError(clean, added.error())};
    if (auto closed = notifier.Close(); !closed) errors.push_back(closed.error());
    return std::unexpected(*l10n::JoinAll(std::move(errors)));
  }
  auto impl = std::make_unique<Impl>(clean, timing, lag, std::move(logger), std::move(listener),
                                     std::move(notifier), std::move(wake_file));
  impl->Begin();
  return std::unique_ptr<Watcher>(new Watcher(std::move(impl)));
}

Watcher::Watcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here because destroying impl_ needs the complete Impl. Its destructor calls Close, so
// dropping a Watcher also ends both threads.
Watcher::~Watcher() = default;

l10n::Result<void> Watcher::Close() { return impl_->Close(); }

}  // namespace dravo::watch
