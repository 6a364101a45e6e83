#pragma once

// A report source over beats, rollups and records held in memory, which notes what was asked.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "domain/uptime/report_source.h"

namespace dravo::uptime::testing {

class MemorySource : public ReportSource {
 public:
  std::vector<Beat> beats;  // by target and time
  std::vector<Rollup> days;
  std::vector<Rollup> hours;
  std::vector<ServerRollup> servers;
  std::vector<Instability> windows;
  std::vector<Incident> incidents;
  // Aggregate queries of a chunk holding one of these keys fail, naming it.
  std::vector<TargetID> failing;

  std::vector<AggregateQuery> Aggregates() const {
    std::lock_guard lock(mu_);
    return aggregates_;
  }
  std::vector<RollupQuery> ServerQueries() const {
    std::lock_guard lock(mu_);
    return server_queries_;
  }
  int Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

  l10n::Result<void> Scan(const base::Context&, const HistoryQuery& query,
                          const std::function<l10n::Result<void>(const Beat&)>& each) override {
    Note();
    for (const Beat& beat : beats) {
      if (!Holds(query.monitors, beat.monitor_id)) continue;
      if (beat.at < query.from || !(beat.at < query.to)) continue;
      if (auto done = each(beat); !done) return done;
    }
    return {};
  }
  l10n::Result<std::vector<Rollup>> Aggregate(const base::Context&,
                                              const AggregateQuery& query) override {
    {
      std::lock_guard lock(mu_);
      ++calls_;
      aggregates_.push_back(query);
    }
    for (const TargetID& key : failing) {
      if (Holds(query.monitors, key)) {
        return std::unexpected(l10n::Error::Plain("read " + key.String()));
      }
    }
    return Of(query.bucket == kStepHour ? hours : days, query.monitors);
  }
  l10n::Result<std::vector<ServerRollup>> ServerRollups(const base::Context&,
                                                        const RollupQuery& query) override {
    {
      std::lock_guard lock(mu_);
      ++calls_;
      server_queries_.push_back(query);
    }
    return Of(servers, query.monitors);
  }
  l10n::Result<std::vector<Beat>> ShapeChanges(const base::Context&,
                                               const std::vector<TargetID>& targets,
                                               base::Time from, base::Time to) override {
    Note();
    std::vector<Beat> out;
    for (const Beat& beat : beats) {
      if (Holds(targets, beat.monitor_id) && beat.shape.Changed() && from <= beat.at &&
          beat.at < to) {
        out.push_back(beat);
      }
    }
    return out;
  }
  l10n::Result<std::vector<Instability>> Instabilities(const base::Context&,
                                                       const std::vector<TargetID>& targets,
                                                       base::Time, base::Time) override {
    Note();
    return Of(windows, targets);
  }
  l10n::Result<std::vector<Incident>> IncidentsBetween(const base::Context&,
                                                       const std::vector<TargetID>& targets,
                                                       base::Time, base::Time) override {
    Note();
    return Of(incidents, targets);
  }

 private:
  static bool Holds(const std::vector<TargetID>& ids, const TargetID& id) {
    return ids.empty() || std::find(ids.begin(), ids.end(), id) != ids.end();
  }
  template <class T>
  static std::vector<T> Of(const std::vector<T>& all, const std::vector<TargetID>& ids) {
    std::vector<T> out;
    for (const T& item : all) {
      if (Holds(ids, item.monitor_id)) out.push_back(item);
    }
    return out;
  }
  void Note() {
    std::lock_guard lock(mu_);
    ++calls_;
  }

  mutable std::mutex mu_;
  std::vector<AggregateQuery> aggregates_;
  std::vector<RollupQuery> server_queries_;
  int calls_ = 0;
};

}  // namespace dravo::uptime::testing
