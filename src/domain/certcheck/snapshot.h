#pragma once

// The last report of a certificate set as the workspace keeps it, and the store that keeps it:
// one snapshot per set, replaced by each completed run.

#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/certcheck/set.h"
#include "domain/certcheck/tone.h"
#include "l10n/error.h"

namespace dravo::certcheck {

struct Snapshot {
  SetID set_id;
  base::Time checked_at;  // the report's moment
  int version = 0;
  Tone tone;
  std::string headline;
  std::string report;  // the report's JSON; empty in the results of Headlines

  // Written by another report version: its tone and headline still show, its body is not read.
  bool Stale() const { return version != kReportVersion; }

  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

class Snapshots {
 public:
  virtual ~Snapshots() = default;

  // Deletes the snapshots of the sets, all of them or none; a set without one is no error.
  virtual l10n::Result<void> ForgetSnapshots(const base::Context& ctx,
                                             const std::vector<SetID>& ids) = 0;
  // Every stored set's snapshot without its body.
  virtual l10n::Result<std::map<SetID, certcheck::Snapshot>> Headlines(
      const base::Context& ctx) = 0;
  // Stores the snapshot as its set's only one.
  virtual l10n::Result<void> SaveSnapshot(const base::Context& ctx,
                                          const certcheck::Snapshot& snapshot) = 0;
  // The set's snapshot with its body; kNoSnapshot when the set never ran.
  virtual l10n::Result<certcheck::Snapshot> Snapshot(const base::Context& ctx, const SetID& id) = 0;
};

}  // namespace dravo::certcheck
