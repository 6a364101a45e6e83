#pragma once

// The scheduled certificate checks of one open workspace: one slot per scheduled set, the sets
// due now run one after another on the scheduler's own thread, which looks at its slots at
// least once a minute.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/certchecks/records.h"
#include "app/hooks/cert_checks.h"
#include "base/context.h"
#include "base/time.h"
#include "domain/certcheck/schedule.h"
#include "domain/certcheck/set.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"

namespace dravo::app {

struct CertScheduleDeps {
  std::shared_ptr<CertCheckWorkspace> session;
  std::function<base::Time()> now;
  // The zone schedules are read in: the computer's.
  std::function<const date::time_zone*()> zone;
  // Whether scheduled runs may happen now: while the workspace is trusted.
  std::function<bool()> active;
  // Whether the set is running in this workspace already.
  std::function<bool(const certcheck::SetID&)> busy;
  // Runs the set with the trigger "schedule".
  std::function<l10n::Result<void>(const base::Context&, const certcheck::SetID&)> check;
  logging::Logger logger;
};

class CertScheduler {
 public:
  explicit CertScheduler(CertScheduleDeps deps);
  CertScheduler(const CertScheduler&) = delete;
  CertScheduler& operator=(const CertScheduler&) = delete;
  ~CertScheduler();

  // The first load, which catches up runs missed while the workspace was closed, then the loop.
  void Start();
  // Cancels the scheduled run in progress and waits for the loop. The wait is bounded by the
  // run's own: its probes end at once and its save gives up after the database's busy time-out.
  void Stop();
  // Reads the sets again and looks at the slots.
  void Reload();
  // A run of the set succeeded at `at`: its next regular time counts from there.
  void Checked(const certcheck::SetID& id, base::Time at);
  // A run of the set that was not scheduled failed: one that found no network is tried again.
  void Failed(const certcheck::SetID& id, const l10n::Error& error);
  // The scheduled run of the set ended: it waits for its next time, or for the retry of a run
  // that found no network. Said by the run before its last record goes out, then by the loop.
  void Ran(const certcheck::SetID& id, const l10n::Result<void>& ran);
  // The set's next run and why; the zero time when it has none or the workspace is not trusted.
  CertNextRun NextRun(const certcheck::SetID& id);

 private:
  struct Slot {
    certcheck::Schedule schedule;
    std::string zone;
    base::Time next{};
    base::Time retry{};
    bool catch_up = false;  // `next` makes up for a run missed while the workspace was closed
    base::Time Due() const;
  };

  void Load(bool first);
  void Loop();
  void Tick();
  struct Due {
    certcheck::SetID id;
    base::Time planned;  // the slot's `next` as the loop picked it
  };
  std::vector<Due> DueNow();
  // `planned` is the slot's `next` as the loop picked it: a slot that the run already moved
  // (Checked, Ran, a reload) keeps that time rather than one from a later clock.
  void Advance(const certcheck::SetID& id, const l10n::Result<void>& ran,
               std::optional<base::Time> planned = std::nullopt);
  // Sets the retry of a run that found no network; under `mu_`.
  static void RetryLocked(Slot& slot, const l10n::Result<void>& ran, base::Time now);
  std::chrono::nanoseconds WaitLocked() const;
  void Wake();

  CertScheduleDeps deps_;
  std::stop_source stop_;
  base::Context ctx_;

  mutable std::mutex mu_;
  std::condition_variable_any wake_;
  bool woken_ = false;
  std::map<certcheck::SetID, Slot> slots_;
  std::thread loop_;
};

}  // namespace dravo::app
