#pragma once

// The monitoring engine of one open workspace: one entry per check target, a loop that finds
// the due ones, four workers that observe and record them, and manual checks through the same
// workers. Due times follow the engine's clock; exchanges keep the requester's own times.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/monitoring/checks/check_decision.h"
#include "app/monitoring/checks/monitor_state.h"
#include "app/monitoring/checks/observe.h"
#include "app/monitoring/checks/observe_chain.h"
#include "app/monitoring/checks/stand_diff.h"
#include "app/monitoring/monitoring.h"
#include "base/context.h"
#include "base/time.h"
#include "domain/alert/alert.h"
#include "domain/contract/compare.h"
#include "domain/uptime/stands_book.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"
#include "requester/executor.h"

namespace dravo::app {

struct MonitorScheduleDeps {
  std::shared_ptr<MonitoringWorkspace> session{};
  std::function<base::Time()> now{};
  logging::Logger logger{};
  const requester::Executor* executor = nullptr;
  std::function<void(const MonitoringUpdate&)> publish{};
  std::function<void(const alert::Alert&)> alert{};
  std::chrono::nanoseconds chain_limit = kChainRunLimit;  // of a chain monitor's run
};

struct TargetCheck {
  uptime::Target target{};
  bool scheduled = false;
  uptime::Beat beat{};
};

// Checks at once in a workspace.
inline constexpr int kCheckSlots = 4;
// The loop sleeps at most this long, and an untrusted workspace is looked at this often.
inline constexpr auto kLongestWait = std::chrono::seconds(60);
// A wake this much later than expected means the machine slept.
inline constexpr auto kStallThreshold = std::chrono::seconds(60);
inline constexpr auto kAfterStall = std::chrono::seconds(15);
// Exchanges of plain checks kept per target.
inline constexpr int kKeptExchanges = 60;

class MonitorSchedule {
 public:
  explicit MonitorSchedule(MonitorScheduleDeps deps);
  MonitorSchedule(const MonitorSchedule&) = delete;
  MonitorSchedule& operator=(const MonitorSchedule&) = delete;
  ~MonitorSchedule();

  const std::string& WorkspaceID() const { return workspace_; }
  // Rebuilds the entries from the history, then reloads; run before Start.
  void Restore();
  // Reads the monitors and targets again, publishes every state and wakes the loop.
  void Reload();
  // Reads the one monitor again and plans its targets alone, leaving every other entry as it is;
  // publishes its states and wakes the loop. A monitor no longer stored is removed.
  void Update(const uptime::MonitorID& id);
  // Drops the monitor's targets.
  void Remove(const uptime::MonitorID& id);
  // Starts the loop; the workers start as checks come.
  void Start();
  // No check starts after it; requests in flight are cancelled; returns once every check and
  // the loop have ended. Checks that did not get to recording record nothing.
  void Stop();
  // Makes the loop look at the due times now.
  void Wake();

  std::vector<MonitorState> States();
  MonitorState State(const uptime::TargetID& id);
  // Checks the chosen targets (all with a monitor when `monitors` is empty; a monitor id picks
  // all its targets, a target id one) except those whose check is under way; stands outside
  // `environments` (when given) are left out. Results by target id; early end with `ctx`.
  std::vector<TargetCheck> CheckNow(const base::Context& ctx,
                                    const std::vector<std::string>& monitors,
                                    const std::vector<std::string>& environments);
  // Makes the target's pending response-model change its model.
  l10n::Result<void> AcceptShape(const base::Context& ctx, const uptime::TargetID& id);
  // The targets of the monitors, sorted; none for no monitors.
  std::vector<uptime::TargetID> TargetsOf(const std::vector<std::string>& monitors) const;
  // How many fields each target's response model differs in from its reference stand's; targets
  // without an entry are left out.
  std::map<uptime::TargetID, int> DiffFields(const std::vector<uptime::TargetID>& ids) const;
  // The live comparison of a stand with its reference stand; "none" for a target it does not
  // check (stand_diff.cpp).
  app::StandDiff StandDiff(const uptime::MonitorID& monitor, const std::string& environment) const;

  // The workspace it checks, and its monitors by id with the status of each: the first
  // target's, raised only by a planned target whose status is worse (schedule_catalog.cpp).
  struct Catalogue {
    std::vector<vault::MonitorEntry> entries;
    std::map<std::string, uptime::Status> status;
  };
  const std::shared_ptr<MonitoringWorkspace>& Session() const { return deps_.session; }
  Catalogue Catalog();

 private:
  struct Job {
    uptime::TargetID id{};
    bool manual = false;
    std::function<void(TargetCheck)> done{};  // manual checks only
  };
  // What a check took from its entry.
  struct CheckJob {
    uptime::TargetID id{};
    uptime::Target target{};
    vault::MonitorEntry monitor{};  // with the target's environment
    bool planned = false;
  };
  struct ShapeOutcome {
    std::vector<contract::Change> changes{};
    bool keep = false;
    std::uint64_t print = 0;
  };

  void Loop(std::stop_token stop);
  void Work();
  void Enqueue(Job job);
  void Postpone(base::Time t);
  std::vector<uptime::TargetID> Due(base::Time now);
  std::chrono::nanoseconds WaitFor(base::Time now);
  std::vector<uptime::TargetID> Chosen(const std::vector<std::string>& monitors,
                                       const std::vector<std::string>& environments) const;
  uptime::Beat Run(const uptime::TargetID& id, bool manual);
  void Release(const uptime::TargetID& id);
  std::optional<std::set<std::string>> EnvironmentSet();
  uptime::StandsBook StandsBookOf(vault::Monitors& store);
  // The targets one reload or update plans anew, whose first due times are planned together.
  struct FreshTargets;
  // Plans the monitor's targets into the entries and adds their ids to `produced`; the targets
  // planned anew are added to `fresh`, which sets their due times.
  void PlanLocked(const vault::MonitorEntry& monitor, uptime::StandsBook& book,
                  const std::optional<std::set<std::string>>& environments, base::Time now,
                  FreshTargets& fresh, std::set<uptime::TargetID>& produced);
  // Ends with the states of the monitor's targets when `only` is given, else with all of them.
  void PublishPlanned(const uptime::MonitorID* only);
  MonitorState StateLocked(const uptime::TargetID& id, base::Time now) const;

  // Recording (schedule_record.cpp), in stages: decide what the verdict does to the target,
  // store the check, apply it to the entry, announce it.
  using Decision = CheckDecision;  // check_decision.h
  struct Stored {
    uptime::Beat beat{};
    std::vector<std::int64_t> dropped{};
    std::optional<uptime::Instability> window{};
  };
  struct Applied {
    bool new_window = false;
    std::string run_exchange{};
  };
  uptime::Beat Record(bool manual, const CheckJob& job, const Observed& observed);
  static uptime::Beat BeatOf(bool manual, const CheckJob& job, const Observed& observed,
                             const uptime::Verdict& verdict, const ShapeOutcome& shape,
                             const uptime::BeatShape& beat_shape, const Decision& decision);
  Stored Store(const CheckJob& job, const Observed& observed, uptime::Beat beat);
  Applied Apply(bool manual, const CheckJob& job, const Observed& observed,
                const uptime::Verdict& verdict, const Decision& decision, const Stored& stored);
  void Announce(bool manual, const CheckJob& job, const Observed& observed,
                const uptime::Verdict& verdict, const Decision& decision, Stored stored,
                const Applied& applied);
  void Transition(base::Time previous_since, const uptime::Transition& event, bool manual,
                  const CheckJob& job, const uptime::Tracker& tracker, const Observed& observed,
                  const uptime::Cause& cause, const std::string& exchange);
  alert::Monitor MonitorOf(const CheckJob& job);
  alert::Workspace AlertWorkspace() const;

  // Response models (schedule_shapes.cpp).
  ShapeOutcome CompareShape(const Observed& observed, const CheckJob& job,
                            const uptime::Verdict& verdict);
  std::vector<uptime::TargetID> CompareStandsLocked(const uptime::MonitorID* only);
  // The entry's models and its lead stand's, borrowed while mu_ is held (stand_diff.cpp).
  StandPair PairLocked(const ScheduledTarget& entry) const;
  // Narrows the stored models that predate single-typed fields, in the table read at start.
  void SettleShapes(std::map<uptime::TargetID, contract::Reference>& references);
  l10n::Result<contract::Reference> NarrowShape(const uptime::TargetID& id,
                                                const contract::Reference& reference);
  void PublishStands(const std::vector<uptime::TargetID>& ids, const uptime::TargetID& skip);

  MonitorScheduleDeps deps_;
  std::string workspace_;
  std::stop_source stop_;
  base::Context ctx_;

  std::mutex shapes_mu_;  // serialises response-model updates and acceptances
  // Serialises reloads and updates from reading the files to planning, so that a reload that
  // read the files before a save cannot plan over the save's update.
  std::mutex plan_mu_;

  mutable std::mutex mu_;  // guards closing_ and entries_
  bool closing_ = false;
  std::map<uptime::TargetID, ScheduledTarget> entries_;

  std::mutex wake_mu_;
  std::condition_variable_any wake_cv_;
  bool woken_ = false;

  std::mutex jobs_mu_;
  std::condition_variable jobs_cv_;
  std::deque<Job> jobs_;
  bool draining_ = false;
  std::size_t free_ = 0;              // workers started or waiting that take the next job
  std::vector<std::thread> workers_;  // started by Enqueue, guarded by jobs_mu_ until draining_

  std::jthread loop_;
  std::once_flag stopped_;
};

}  // namespace dravo::app
