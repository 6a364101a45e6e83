#pragma once

// A live chaos run: one stretch of chaos on one source with one profile and one seed. Its
// counters move on the request threads under its own lock; everything else is fixed at creation.
// Times are whole milliseconds, so a live run equals its row read back from the history.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/chaos/chaos_state.h"
#include "base/time.h"
#include "domain/chaos/profile.h"
#include "domain/chaos/run.h"
#include "domain/chaos/seed.h"

namespace dravo::app {

// Now, cut to whole milliseconds.
base::Time RunClock();

class ChaosRun {
 public:
  static std::shared_ptr<ChaosRun> New(chaos::RunSource source, std::string source_name,
                                       const chaos::Profile& profile, chaos::Seed seed);

  // A new run with the same source, profile and seed, started now, its first start kept.
  std::shared_ptr<ChaosRun> Restarted() const;
  // Counts a request of the rule; gives the rule's number of requests in this run, from 1.
  std::uint64_t Next(const chaos::RuleID& rule);
  // Counts a request some effect fell on.
  void Affected();

  chaos::Run Record() const;
  ChaosRunState State() const;
  // Takes over the first start the history keeps for this source and seed.
  void Recorded(const chaos::Run& stored);

  const chaos::RunSource& source() const { return source_; }
  const chaos::ProfileID& profile() const { return profile_; }
  const std::string& profile_name() const { return profile_name_; }
  chaos::Seed seed() const { return seed_; }
  base::Time started_at() const { return started_at_; }

 private:
  ChaosRun(chaos::RunSource source, std::string source_name, chaos::ProfileID profile,
           std::string profile_name, chaos::Seed seed, base::Time started, base::Time first);

  const chaos::RunSource source_;
  const std::string source_name_;
  const chaos::ProfileID profile_;
  const std::string profile_name_;
  const chaos::Seed seed_;
  const base::Time started_at_;

  mutable std::mutex mu_;
  base::Time first_started_at_;
  std::map<chaos::RuleID, std::uint64_t> counts_;
  std::uint64_t requests_ = 0;
  std::uint64_t effects_ = 0;
};

using ChaosRunRef = std::shared_ptr<ChaosRun>;

// No run when off or without a profile; the current run while it belongs to that profile;
// otherwise a new one with a fresh seed.
ChaosRunRef SettleChaosRun(const ChaosRunRef& current, bool on, const chaos::Profile* profile,
                           const chaos::RunSource& source, const std::string& source_name);

// The runs of `before` missing from `after` (ended) and those of `after` missing from `before`
// (started), by identity, each in its list's order.
struct RunChanges {
  std::vector<ChaosRunRef> ended;
  std::vector<ChaosRunRef> started;
};
RunChanges ChaosRunsBetween(const std::vector<ChaosRunRef>& before,
                            const std::vector<ChaosRunRef>& after);

}  // namespace dravo::app
