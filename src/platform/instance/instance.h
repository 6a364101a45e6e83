#pragma once

// One desktop program per user. The first start holds an exclusive lock on "instance.lock" in the
// per-user data folder and answers a one-line wake-up on a loopback TCP port, published with a
// per-run password in "instance.address" ("<port> <password>\n", mode 0600). A later start finds
// the lock taken, knocks on that port so that the running program comes to the front, and ends.
//
// Wire: the second sends "activate <password>\n"; the first answers "ok\n" and calls its wake
// callback when the line is right, and otherwise closes the connection without a word.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "base/context.h"
#include "l10n/error.h"

namespace dravo::instance {

inline constexpr std::string_view kLockFile = "instance.lock";
inline constexpr std::string_view kAddressFile = "instance.address";

// Another instance holds the lock; it has been woken (as far as it answered).
extern const l10n::Error kAlreadyRunning;

// A start whose Acquire failed with kAlreadyRunning ends at once, quietly, with this exit code.
inline constexpr int kAlreadyRunningExitCode = 0;
bool AlreadyRunning(const l10n::Error& acquire_error);

class Lock {
 public:
  // Takes the lock in `folder` and starts answering wake-ups; `wake` (may be empty) is called
  // from a background thread once per right knock. When another process holds the lock, knocks
  // on its port for up to 3 seconds (less when `ctx` is cancelled) and returns kAlreadyRunning.
  static l10n::Result<std::unique_ptr<Lock>> Acquire(const base::Context& ctx,
                                                     const std::filesystem::path& folder,
                                                     std::function<void()> wake);
  // Closes, if not done yet.
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  // Stops answering, removes the address file and releases the lock; the lock file stays.
  // Safe to call several times and from several threads: later calls return the first result.
  l10n::Result<void> Close();
  std::uint16_t Port() const;

  struct Impl;  // in instance.cpp

 private:
  explicit Lock(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace dravo::instance
