#pragma once

// The plan of importing an archive into the open workspace: for every archived file, where it
// lands and how it relates to what is there. Files are matched by kind and identifier, never
// by path: a known item is compared with its file and overwritten where it lies, anything else
// is new and gets a free place under the chosen folder. The plan writes nothing; its revision
// fingerprints targets, statuses and the current content of every existing file, so an import
// can refuse to write when the workspace changed after the user saw the plan.

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/archive/records.h"
#include "l10n/error.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/archive/field_changes.h"

namespace dravo::vault {
class CertSets;
class Collections;
class Environments;
class Monitors;
}  // namespace dravo::vault

namespace dravo::archive {

inline constexpr std::string_view kStatusAdd = "add";
inline constexpr std::string_view kStatusUnchanged = "unchanged";
inline constexpr std::string_view kStatusUpdate = "update";
inline constexpr std::string_view kStatusConflict = "conflict";
// The changed fields a review lists for one file.
inline constexpr std::size_t kShownChanges = 12;

struct ImportOptions {
  // Destination of new monitoring files below the monitors and certificate-set sections; empty
  // keeps their places from the exported workspace.
  std::string folder;
  // Monitors and certificate sets arrive as copies with new identifiers.
  bool copy = false;
  friend bool operator==(const ImportOptions&, const ImportOptions&) = default;
};

struct ImportItem {
  std::string path;    // in the archive
  std::string target;  // workspace-relative, beginning with the section folder
  std::string kind;
  std::string id;  // as imported: a copy's new identifier; a folder stand file's folder
  std::string name;
  std::string status;
  base::Time modified_at;   // of the existing file; zero when new or unreadable
  std::string modified_by;  // conflicts: who made the file's current content, when known
  std::string current;      // sum of the existing file's archive view; empty when new or unreadable
  std::string source;       // a copy: the archived identifier
  // Updates and conflicts: the members in which the archive differs from the existing file.
  std::vector<FieldChange> changes;
  friend bool operator==(const ImportItem&, const ImportItem&) = default;
};

struct ImportPlan {
  ImportOptions options;  // as applied
  std::vector<ImportItem> items;
  std::string revision;
  int added = 0;
  int updated = 0;
  int conflicts = 0;
  int unchanged = 0;
};

// Absolute target paths claimed by one plan, lower-cased: no two files get one target even
// where the file system ignores case.
using ClaimedTargets = std::set<std::string>;

struct ArchiveView {
  std::string bytes;
  safefs::FileInfo info;
};

// The writers' locks of the four stores in the one order every import takes them; members are
// released in reverse.
struct WriteLocks {
  std::unique_lock<std::mutex> monitors;
  std::unique_lock<std::mutex> cert_sets;
  std::unique_lock<std::mutex> collections;
  std::unique_lock<std::mutex> environments;
};

// Borrows the open workspace's stores; holds nothing between calls.
class Importer {
 public:
  Importer(const std::filesystem::path& workspace, vault::Monitors& monitors,
           vault::CertSets& cert_sets, vault::Collections& collections,
           vault::Environments& environments);

  const std::filesystem::path& Meta() const { return meta_; }

  // Rescans the stores and reads the records anew.
  l10n::Result<ImportPlan> Plan(const base::Context& ctx, const ImportOptions& options,
                                const Archive& archive) const;

  // The workspace file of that kind and identifier.
  std::optional<std::filesystem::path> Owner(std::string_view kind, std::string_view id) const;
  // What an export of the file would archive: environments lose their secret values.
  l10n::Result<ArchiveView> View(std::string_view kind, const std::filesystem::path& path) const;
  // The sum of the archive view and the modification time; empty and zero when unreadable.
  std::pair<std::string, base::Time> CurrentSum(std::string_view kind,
                                                const std::filesystem::path& path) const;
  // The section folder, "/" and the path below the kind's store folder.
  std::string Relative(std::string_view kind, const std::filesystem::path& path) const;
  // Neither claimed nor present on disk.
  static bool FreeTarget(const std::filesystem::path& path, const ClaimedTargets& claimed);
  // The store folder of the kind.
  const std::filesystem::path& RootOf(std::string_view kind) const;
  // No store saves while the locks are held; scans and lookups still run.
  WriteLocks HoldWrites() const;
  // Files were written past the monitor store, which must read them again.
  void MonitorsWritten() const;

 private:
  std::filesystem::path meta_;
  vault::Monitors& monitors_;
  vault::CertSets& cert_sets_;
  vault::Collections& collections_;
  vault::Environments& environments_;
};

}  // namespace dravo::archive
