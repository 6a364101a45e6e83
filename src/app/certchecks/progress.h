#pragma once

// The progress of a certificate check run or a root-store refresh as a stream of whole records,
// and the tracker through which the run's thread and its worker tasks change the record.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "l10n/error.h"

namespace dravo::app {

// What started a run: the user (every refresh too) or the scheduler.
using CertTrigger = std::string;
inline constexpr std::string_view kTriggerManual = "manual";
inline constexpr std::string_view kTriggerSchedule = "schedule";

using CertCheckStage = std::string;
inline constexpr std::string_view kStageChecking = "checking";
inline constexpr std::string_view kStageAnalyzing = "analyzing";
inline constexpr std::string_view kStageRefreshing = "refreshing";
inline constexpr std::string_view kStageDone = "done";
inline constexpr std::string_view kStageFailed = "failed";
inline constexpr std::string_view kStageCanceled = "canceled";

// A plain value, copied everywhere.
struct CertCheckProgress {
  std::string workspace_id;  // empty for a root-store refresh
  std::string set_id;        // empty for a root-store refresh
  CertTrigger trigger;
  CertCheckStage stage;
  std::int64_t hosts_done = 0;  // probes ended, however they ended
  std::int64_t hosts_total = 0;
  std::int64_t stores_done = 0;  // root stores loaded or failed
  std::int64_t stores_total = 0;
  std::int64_t stores_failed = 0;  // set by a refresh only
  std::string error;               // set only with the "failed" stage

  // False once done, failed or canceled; an empty stage counts as running.
  bool Running() const;
  // From 0 to 1; a set run keeps one unit for its analysis, so only "done" reaches 1.
  double Fraction() const;
  // A line in the current language.
  std::string Text() const;

  friend bool operator==(const CertCheckProgress&, const CertCheckProgress&) = default;
};

using CertCheckListener = std::function<void(const CertCheckProgress&)>;

// One per run or refresh, shared by the run's thread and the tasks that report for it. Each
// change and the report of its result are one step under the tracker's lock, so reports arrive
// one at a time, in the order of the changes; the report function must not use the tracker.
class CertTracker {
 public:
  CertTracker(CertCheckProgress initial, CertCheckListener report);
  CertTracker(const CertTracker&) = delete;
  CertTracker& operator=(const CertTracker&) = delete;

  void Update(const std::function<void(CertCheckProgress&)>& change);
  // Reports the current record; a run calls it first so that the initial record goes out once.
  void Emit();
  // One more probe ended (never past the total).
  void Host();
  // One more root store ended (never past the total).
  void Store();
  void Stage(std::string_view stage);
  // "canceled" for a cancellation (bare or wrapped), else "failed" with the error's text.
  void Fail(const l10n::Error& error);
  void Finish();

 private:
  std::mutex mu_;
  CertCheckProgress progress_;
  CertCheckListener report_;
};

}  // namespace dravo::app
