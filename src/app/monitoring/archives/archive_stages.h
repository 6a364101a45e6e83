#pragma once

// Archives read once and kept in memory between the steps of an import: the preview, reviews
// with other options and the confirmation all plan the same bytes. A stage is found only by its
// random token, under the owner and the workspace opening it was staged in, for a limited time;
// the table keeps at most a few, so memory stays bounded by the reader's limits.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/time.h"
#include "domain/archive/records.h"
#include "l10n/error.h"
#include "platform/storage/archive/import_plan.h"

namespace dravo::app {

inline constexpr std::size_t kMaxArchiveStages = 4;
inline constexpr std::chrono::minutes kArchiveStageLife{30};

extern const l10n::Error kArchiveStageExpired;

// A staged archive with its plan for the options of one call.
struct StagedArchive {
  std::string token;
  std::string file_name;
  std::int64_t bytes = 0;
  archive::Manifest manifest;
  archive::ImportPlan plan;
};

struct ArchiveStage {
  std::string owner;
  // The workspace opening it belongs to, compared by identity only; never keeps it open.
  std::weak_ptr<const void> session;
  std::string name;
  std::int64_t bytes = 0;
  // Shared by the copies handed out and never changed.
  std::shared_ptr<const archive::Archive> archive;
  base::Time staged;
  base::Time expires;
};

class ArchiveStages {
 public:
  // Drops expired stages, then the earliest staged while the table is full.
  l10n::Result<std::string> Put(base::Time now, ArchiveStage stage);
  l10n::Result<ArchiveStage> Get(std::string_view owner, std::string_view token,
                                 const std::shared_ptr<const void>& session, base::Time now) const;
  void Drop(std::string_view owner, std::string_view token);

 private:
  mutable std::mutex mu_;  // guards items_
  std::map<std::string, ArchiveStage, std::less<>> items_;
};

}  // namespace dravo::app
