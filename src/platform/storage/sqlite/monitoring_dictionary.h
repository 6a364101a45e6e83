#pragma once

// The numbers the monitoring history uses for targets (monitor keys) and for repeated texts
// (terms), cached in memory after the first read of both tables. Keys and terms are created
// outside any transaction and committed at once; the database numbers them.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "domain/uptime/target.h"
#include "l10n/error.h"

namespace dravo::sqlite {

class Database;

class MonitorDictionary {
 public:
  explicit MonitorDictionary(Database& database) : database_(&database) {}

  struct Found {
    std::int64_t key = 0;
    bool found = false;
  };
  // The target's key; with `create`, a new one when the target has none yet.
  l10n::Result<Found> MonitorKey(const base::Context& ctx, const uptime::TargetID& target,
                                 bool create);
  // The keys of the targets that have history, in the given order; unknown targets are skipped.
  l10n::Result<std::vector<std::int64_t>> MonitorKeys(const base::Context& ctx,
                                                      const std::vector<uptime::TargetID>& targets);
  // The term of a text of a kind; 0 without work for the empty text.
  l10n::Result<std::int64_t> Term(const base::Context& ctx, int kind, const std::string& value);
  // The cached term without writing; not found also when the tables cannot be read.
  Found KnownTerm(const base::Context& ctx, int kind, const std::string& value);
  // The text of a term; empty for 0 and for a term that cannot be read.
  std::string TermValue(const base::Context& ctx, std::int64_t term);

  struct Snapshot {
    std::map<std::int64_t, uptime::TargetID> monitors;
    std::map<std::int64_t, std::string> values;
  };
  // Copies to decode many rows without holding the lock.
  l10n::Result<Snapshot> Take(const base::Context& ctx);
  // A term's text from a copy, read from the table when the copy lacks it.
  std::string ValueOf(const base::Context& ctx, const Snapshot& snapshot, std::int64_t term);

  // Drops the target from the cache once its history is gone; terms stay.
  void ForgetKey(const uptime::TargetID& target);

 private:
  // Reads both tables unless done; the caller holds mu_.
  l10n::Result<void> Load(const base::Context& ctx);

  Database* database_;
  std::mutex mu_;
  bool loaded_ = false;
  std::map<uptime::TargetID, std::int64_t> keys_;
  std::map<std::int64_t, uptime::TargetID> monitors_;
  std::map<std::pair<int, std::string>, std::int64_t> terms_;
  std::map<std::int64_t, std::string> values_;
};

}  // namespace dravo::sqlite
