#pragma once

// The workspace's monitors: one ".monitor.json" file per monitor, named by the slug of its name,
// in folders of any depth below "monitors/uptime", and the folders' stands files. Identifiers
// live inside the files, so hand copies, renames and merges keep working: a ledger maps
// identifiers to files and confirms each by reading it back; after a scan, while no change from
// outside was reported, it also vouches that an identifier it lacks and that was minted for a new
// monitor (monitor_ids.h) is on no file. Files that share
// an identifier get derived ones (written into them only in a trusted workspace). Every change is
// checked against the revision the editor saw, unless the user chose to overwrite.
//
// Locks: `writes_` serialises the writers for their whole run; `mu_` guards the ledger and is
// held for whole scans. A writer takes `mu_` only while it holds `writes_`, never the other way.
// Folder creation takes neither; reading stands takes neither (atomic renames show the old or
// the new file).

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/archive/records.h"
#include "domain/uptime/node.h"
#include "domain/uptime/stands_book.h"
#include "domain/uptime/target.h"
#include "l10n/error.h"
#include "platform/storage/vault/archive_entries.h"
#include "platform/storage/vault/identity.h"
#include "platform/storage/vault/monitor_catalogue.h"
#include "platform/storage/vault/monitor_entry.h"
#include "platform/storage/vault/monitor_stands.h"
#include "platform/storage/vault/tree.h"

namespace dravo::vault {

extern const l10n::Error kMonitorNoId;

class Monitors : public CopyRepair {
 public:
  using Catalogue = MonitorCatalogue;

  // `root` is the workspace's "monitors/uptime" folder.
  explicit Monitors(std::filesystem::path root);

  const std::filesystem::path& Root() const { return root_; }
  // Holds off every writer of the store, for a caller that writes its files itself.
  [[nodiscard]] std::unique_lock<std::mutex> HoldWrites() { return std::unique_lock(writes_); }

  // A missing root is an empty catalogue. Folders first, then monitors, each by their lower-cased
  // names. Unreadable files, files without "id" and hidden entries are left out. Served from
  // memory after a scan until a change from outside is reported (MarkStale).
  l10n::Result<Catalogue> Catalog(const base::Context& ctx);
  l10n::Result<std::vector<uptime::Node>> Tree(const base::Context& ctx);
  l10n::Result<std::vector<MonitorEntry>> List(const base::Context& ctx);
  // The monitor under the identifier asked for, even while its file still holds the identifier
  // it was copied with.
  l10n::Result<MonitorEntry> Get(const base::Context& ctx, const uptime::MonitorID& id);

  // A monitor no file holds is created in `folder`; a known one is rewritten where it is (its
  // file renamed after a new name), whatever `folder` says. Save refuses a file changed since
  // the entry's revision was read; Overwrite does not look.
  l10n::Result<MonitorEntry> Save(const base::Context& ctx, std::string_view folder,
                                  const MonitorEntry& entry);
  l10n::Result<MonitorEntry> Overwrite(const base::Context& ctx, std::string_view folder,
                                       const MonitorEntry& entry);
  l10n::Result<void> Delete(const base::Context& ctx, const uptime::MonitorID& id);
  // Into `folder`, created when missing; the file keeps its bytes and its base name.
  l10n::Result<void> Move(const base::Context& ctx, const uptime::MonitorID& id,
                          std::string_view folder);
  // All or nothing: every entry is checked before the first write, and a failed write puts the
  // files written before it back. Files keep their paths; callers read the monitors again.
  l10n::Result<void> SaveAll(const base::Context& ctx, const std::vector<MonitorEntry>& entries);

  l10n::Result<std::string> CreateFolder(const base::Context& ctx, std::string_view parent,
                                         std::string_view name);
  l10n::Result<std::string> EnsureFolder(std::string_view parent, std::string_view name);
  // The innermost folder; `created` lists the folders made, shallowest first, also on failure.
  l10n::Result<std::string> EnsureFolders(std::string_view parent,
                                          const std::vector<std::string>& names,
                                          std::vector<std::string>& created);
  l10n::Result<std::string> RenameFolder(const base::Context& ctx, std::string_view folder,
                                         std::string_view name);
  l10n::Result<std::string> MoveFolder(const base::Context& ctx, std::string_view folder,
                                       std::string_view parent);
  l10n::Result<void> DeleteFolder(const base::Context& ctx, std::string_view folder);

  // The folder's own stands file alone. The root has none; a broken file is found, with the
  // error and no stands.
  uptime::OwnStandsRead OwnStands(const base::Context& ctx, std::string_view folder);
  // The stands source of a stands book over this store.
  uptime::StandsSource Stands(const base::Context& ctx);
  // An existing folder below the root with its own and inherited stands.
  l10n::Result<MonitorFolderStands> FolderStands(const base::Context& ctx, std::string_view folder);
  // Replaces the folder's own stands (an empty list removes the file), checked against the
  // revision the editor saw (empty: it had no file) unless `overwrite`.
  l10n::Result<MonitorFolderStands> SaveFolderStands(const base::Context& ctx,
                                                     std::string_view folder,
                                                     const uptime::FolderFile& file,
                                                     std::string_view revision, bool overwrite);

  // The monitor's file as an archive carries it, named as the store reads it.
  l10n::Result<archive::File> ArchiveFile(const base::Context& ctx, const uptime::MonitorID& id);
  // The folder's own stand file and stands; a folder that only inherits gives none.
  l10n::Result<FolderArchive> ArchiveFolder(const base::Context& ctx, std::string_view folder);
  // The file that holds the identifier by the last scan, confirmed by reading it; never scans.
  std::optional<std::filesystem::path> Owner(const uptime::MonitorID& id);
  // Whether the monitor file is as this store last wrote or removed it, so that a report of its
  // change brings nothing new; false for a file it never wrote. Reads the one file. A file found
  // otherwise no longer counts as written until the store writes it again.
  bool AsWritten(const std::filesystem::path& file);
  // A scan now, for a caller that decides by what the files hold this moment.
  l10n::Result<void> Rescan();
  // Files may have changed from outside: the next catalogue, and a lookup the ledger misses, scan,
  // and no file counts as written by the store until it writes it again.
  void MarkStale();

 private:
  struct StandsFile {
    std::vector<uptime::Stand> stands;
    std::string revision;
  };

  l10n::Result<void> ScanLocked();
  l10n::Result<void> ReadFolder(const std::filesystem::path& folder, Resolver& resolver,
                                KnownMonitors& known);
  // The catalogue of the last scan, scanning first when there is none or it may be stale.
  l10n::Result<std::shared_ptr<const Catalogue>> Current();
  l10n::Result<std::filesystem::path> Locate(const base::Context& ctx, const uptime::MonitorID& id);
  l10n::Result<MonitorEntry> SaveChecked(const base::Context& ctx, std::string_view folder,
                                         const MonitorEntry& given, bool check);
  l10n::Result<MonitorEntry> Create(std::string_view folder, MonitorEntry entry);
  l10n::Result<MonitorEntry> Update(const std::filesystem::path& current, MonitorEntry entry);
  // The entry's file is now `path`, holding the entry as written (its revision and folder set);
  // `previous` is where it was before, when that differs.
  void Remember(const std::filesystem::path& path, const MonitorEntry& entry,
                const std::filesystem::path& previous = {});
  // The identifier's file was renamed with its bytes.
  void RememberMove(const std::string& id, const std::filesystem::path& from,
                    const std::filesystem::path& to);
  // Folders the store made, for the catalogue.
  void MadeFolder(const std::string& folder);
  // Notes the revision written to the file; an empty one notes its removal.
  void Wrote(const std::filesystem::path& file, std::string revision);
  void ForgetIndex();
  FolderTree Folders() const;

  // nullopt when the folder has no stands file; an error for one that can't be used.
  l10n::Result<std::optional<StandsFile>> ReadStands(const std::string& folder) const;
  l10n::Result<MonitorFolderStands> StandsOf(const std::string& folder) const;

  std::filesystem::path root_;
  std::mutex mu_;
  std::mutex writes_;
  Ledger index_;
  // Guarded by `mu_`: the files of the last complete scan, kept by the store's own writes, and
  // the catalogue built from them (null after a change).
  std::optional<KnownMonitors> known_;
  std::shared_ptr<const Catalogue> built_;
  std::mutex written_mu_;  // guards written_ alone
  std::map<std::filesystem::path, std::string> written_;
};

}  // namespace dravo::vault
