#pragma once

// The last report of each certificate set, one row per set in cert_check_runs: the tone and
// headline for the tree of sets, the report's JSON for the report view. Moments are stored as
// Unix milliseconds.

#include <map>
#include <vector>

#include "base/context.h"
#include "domain/certcheck/snapshot.h"
#include "l10n/error.h"

namespace dravo::sqlite {

class Database;

class CertCheckRepository final : public certcheck::Snapshots {
 public:
  explicit CertCheckRepository(Database& database) : database_(&database) {}

  // One transaction; an empty list opens none.
  l10n::Result<void> ForgetSnapshots(const base::Context& ctx,
                                     const std::vector<certcheck::SetID>& ids) override;
  // Reads no report body.
  l10n::Result<std::map<certcheck::SetID, certcheck::Snapshot>> Headlines(
      const base::Context& ctx) override;
  // One statement that inserts or replaces the set's row.
  l10n::Result<void> SaveSnapshot(const base::Context& ctx,
                                  const certcheck::Snapshot& snapshot) override;
  l10n::Result<certcheck::Snapshot> Snapshot(const base::Context& ctx,
                                             const certcheck::SetID& id) override;

 private:
  Database* database_;
};

}  // namespace dravo::sqlite
