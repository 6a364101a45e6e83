/*
 * Works out, without writing, where each archived file would land in the workspace and how it
 * relates to what is there. Importer::Plan turns the options and the archive's scope into a
 * Placement, rescans the stores, then hands the files in archive order to one Planner, which picks
 * target and status. The Planner's claimed targets carry over from file to file, so that order can
 * decide which file gets a name and which is moved aside. Its decisions rest on Importer's
 * lookups, above all Owner and View, and the finished items are hashed into the plan's revision.
 */
#include "platform/storage/archive/import_plan.h"

#include <map>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/archive/paths.h"
#include "domain/archive/problems.h"
#include "l10n/lang.h"
#include "platform/storage/archive/import_records.h"
#include "platform/storage/vault/archive_entries.h"
#include "platform/storage/vault/cert_sets.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/identity.h"
#include "platform/storage/vault/layout.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::archive {

namespace {

namespace fs = std::filesystem;
using l10n::Error;
using l10n::Result;

constexpr std::string_view kFolderFileTail = "/folder.json";

// Where new monitoring files go, from the options and what the archive's scope was.
struct Placement {
  std::string folder;
  bool copy = false;
  std::string parent;  // removed from the front of archive paths
  bool flat = false;   // each file directly in the folder
};

// The result is a view into the caller's text, which must outlive it. Text made only of slashes
// becomes empty.
std::string_view TrimSlashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// Settles the destination once for the whole plan and refuses a folder that CheckPath rejects,
// before any store is scanned.
Result<Placement> PlacementOf(const Scope& scope, const ImportOptions& options) {
  Placement placement{.folder = std::string(TrimSlashes(base::TrimSpace(options.folder))),
                      .copy = options.copy,
                      .parent = {},
                      .flat = false};
  // A blank folder, or one of slashes only, means no destination. The copy option is already set
  // and still applies, while parent and flat are not needed because PlacedPath then keeps archived
  // places.
  if (placement.folder.empty()) return placement;
  if (!CheckPath(placement.folder)) {
    return std::unexpected(Error::New("platform.vault.error.archive-folder"));
  }
  if (scope.kind == "monitorFolder" || scope.kind == "certificateFolder") {
    // The exported folder arrives inside the destination under its own name.
    const std::string_view path = TrimSlashes(scope.path);
    const auto cut = path.rfind('/');
    // With scope path "team/api" the parent is "team", so destination "in" turns team/api/x into
    // in/api/x. A path without a slash has no parent to remove and keeps its whole path below the
    // destination.
    if (cut != std::string_view::npos) {
      std::string parent = base::CleanPath(path.substr(0, cut));
      if (parent != "." && parent != "/") placement.parent = std::move(parent);
    }
  } else if (scope.kind == "certificateSet") {
    placement.flat = true;
  }
  return placement;
}

// The section-relative path of a new file.
std::string PlacedPath(const Placement& placement, const File& file) {
  // Cuts the section and its slash, so the path must begin with the section of its kind:
  // monitors/uptime/api/x becomes api/x.
  std::string rest = file.path.substr(SectionOf(file.kind).size() + 1);
  // Requests, chains and environments are not moved by the destination, even when one is given.
  if (placement.folder.empty() || !IsMonitoringKind(file.kind)) return rest;
  if (placement.flat) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    rest = rest.substr(rest.rfind('/') + 1);
  } else if (!placement.parent.empty() && rest.starts_with(placement.parent + "/")) {
    // The test above includes the slash, so parent "team" does not cut into a folder named
    // "teams".
    rest = rest.substr(placement.parent.size() + 1);
  }
  return placement.folder + "/" + rest;
}

// Copies only what the archive says. Target, status and current are left for the caller, and a
// folder or a copy later replaces the identifier.
ImportItem ItemOf(const File& file) {
  ImportItem item;
  item.path = file.path;
  item.kind = file.kind;
  item.id = file.id;
  item.name = file.name;
  return item;
}

Error TargetRefused(const File& file) {
  // Names the path in the archive, since no workspace target exists at this point.
  return ProblemError(problem::kPath, DisplayName(file.path), PathError(file.path));
}

class Planner {
 public:
  Planner(const Importer& importer, Placement placement,
          std::map<std::string, ImportRecord> records)
      : importer_(importer), placement_(std::move(placement)), records_(std::move(records)) {}

  // Takes one archived file to its finished item. Folder files and requested copies leave early
  // because neither is matched by the archived identifier; the rest go to their existing owner or
  // to a free new place. Call it once per file, as it claims the target.
  Result<ImportItem> Item(const File& file) {
    if (file.kind == kMonitorFolder) return Folder(file);
    if (placement_.copy && (file.kind == kMonitor || file.kind == kCertificateSet)) {
      return Copy(file);
    }
    ImportItem item = ItemOf(file);
    if (auto existing = importer_.Owner(file.kind, file.id)) {
      // The file's place in the workspace wins over any destination.
      item.target = importer_.Relative(file.kind, *existing);
      // Stops a later new file from taking a name that differs from this one only in letter case.
      Claim(*existing);
      Compare(item, *existing, file);
      return item;
    }
    const fs::path& root = importer_.RootOf(file.kind);
    auto target = vault::Within(root, PlacedPath(placement_, file));
    if (!target) return std::unexpected(TargetRefused(file));
    if (!Importer::FreeTarget(*target, claimed_)) {
      std::string base = target->filename().string();
      const std::string_view ending = EndingOf(file.kind);
      // The ending comes off so that UniquePath can vary the name in front of it:
      // health.monitor.json with the ending .monitor.json leaves "health".
      if (base.ends_with(ending)) base.resize(base.size() - ending.size());
      auto free = vault::UniquePath(target->parent_path(), base, ending, [this](const fs::path& p) {
        // Candidates must be tested against the claims too, since files planned earlier are not on
        // disk yet.
        return Importer::FreeTarget(p, claimed_);
      });
      if (!free) return std::unexpected(free.error());
      target = std::move(free);
    }
    Claim(*target);
    item.target = importer_.Relative(file.kind, *target);
    item.status = std::string(kStatusAdd);
    return item;
  }

 private:
  // Must fold case just as FreeTarget does, or claims would not be found again.
  void Claim(const fs::path& path) { claimed_.insert(base::utf8::ToLower(path.string())); }

  // Sets status, current, time and changes from the existing file. The identifier must be final by
  // now, because the import record is looked up by it.
  void Compare(ImportItem& item, const fs::path& existing, const File& file) const {
    auto view = importer_.View(item.kind, existing);
    if (view) {
      item.current = Sum(view->bytes);
      item.modified_at = view->info.modified;
    }
    const auto record = records_.find(RecordKey(item.kind, item.id));
    // Equal content is unchanged even without an import record. For environments current is the
    // sum of the view without secret values, so those do not count as a difference.
    if (Sum(file.data) == item.current) {
      item.status = std::string(kStatusUnchanged);
      return;
    }
    // An update needs proof that the file still holds what was last imported. Without a record,
    // after an edit or when the file cannot be read, it is a conflict; the check for empty keeps
    // an unreadable file from matching a record with an empty sum.
    if (record != records_.end() && !item.current.empty() &&
        record->second.sha256 == item.current) {
      item.status = std::string(kStatusUpdate);
    } else {
      item.status = std::string(kStatusConflict);
    }
    if (view) item.changes = FieldChanges(view->bytes, file.data, kShownChanges);
  }

  // Stands belong to the folder at the destination: never copied, never renamed.
  Result<ImportItem> Folder(const File& file) {
    auto target = vault::Within(importer_.RootOf(file.kind), PlacedPath(placement_, file));
    if (!target) return std::unexpected(TargetRefused(file));
    Claim(*target);
    ImportItem item = ItemOf(file);
    item.target = importer_.Relative(file.kind, *target);
    std::string_view id = item.target;
    // The min keeps remove_prefix within the text, as removing more than its size is undefined.
    // The view points into item.target, which must not change until the identifier is copied out.
    id.remove_prefix(std::min(id.size(), kUptimeSection.size() + 1));
    if (id.ends_with(kFolderFileTail)) id.remove_suffix(kFolderFileTail.size());
    // The identifier is the folder at the destination, not the archived one:
    // monitors/uptime/team/api/folder.json gives "team/api" and the name "api". It must be set
    // before Compare, which finds the import record by it.
    item.id = std::string(id);
    item.name = item.id.substr(item.id.rfind('/') + 1);
    // Looks at the disk alone and not at the claims, since this file has no other name to move to.
    if (vault::FileIsFree(*target)) {
      item.status = std::string(kStatusAdd);
    } else {
      Compare(item, *target, file);
    }
    return item;
  }

  // Plans a copy whose identifier comes from the archived one and the path it gets, so path and
  // identifier have to be found together.
  Result<ImportItem> Copy(const File& file) {
    const fs::path& root = importer_.RootOf(file.kind);
    auto natural = vault::Within(root, PlacedPath(placement_, file));
    if (!natural) return std::unexpected(TargetRefused(file));
    const auto copy_id = [&](const fs::path& p) {
      return vault::CopyID(file.id, vault::RelativeTo(root, p));
    };
    // A free path is not enough. If an earlier copy was moved away but kept its identifier, its
    // old path is free again while the identifier made from it is still owned, so another name is
    // tried.
    const auto acceptable = [&](const fs::path& p) {
      return Importer::FreeTarget(p, claimed_) && !importer_.Owner(file.kind, copy_id(p));
    };
    ImportItem item = ItemOf(file);
    fs::path path = *natural;
    // The archived file and item names stay when they can. Otherwise both the item name and the
    // file name come from the translated copy name.
    if (!acceptable(path)) {
      item.name = l10n::T("domain.mocks.copy-name", {{"name", file.name}});
      auto free = vault::UniquePath(natural->parent_path(), vault::Slugify(item.name),
                                    EndingOf(file.kind), acceptable);
      if (!free) return std::unexpected(free.error());
      path = std::move(*free);
    }
    Claim(path);
    item.target = importer_.Relative(file.kind, path);
    // Computed from the path finally chosen; one made for a rejected candidate would not belong to
    // this file.
    item.id = copy_id(path);
    item.source = file.id;
    item.status = std::string(kStatusAdd);
    return item;
  }

  // A reference, so the planner must not outlive the importer; Plan keeps it as a local.
  const Importer& importer_;
  Placement placement_;
  std::map<std::string, ImportRecord> records_;
  ClaimedTargets claimed_;
};

// Items count in archive order. Names, changes and editors are left out, so recording an editor
// does not make a confirmed plan stale.
std::string RevisionOf(const std::vector<ImportItem>& items) {
  std::string lines;
  for (const ImportItem& item : items) {
    for (const std::string* part : {&item.path, &item.status, &item.target, &item.id}) {
      lines += *part;
      // Ends each part, so that "ab" and "c" do not hash like "a" and "bc".
      lines += '\0';
    }
    // Catches an edit that leaves the status alone, such as a second change to a file already in
    // conflict.
    lines += item.current;
    lines += '\n';
  }
  return Sum(lines);
}

}  // namespace

// Stores references only, so the four stores must outlive the importer.
Importer::Importer(const fs::path& workspace, vault::Monitors& monitors, vault::CertSets& cert_sets,
                   vault::Collections& collections, vault::Environments& environments)
    : meta_(fs::path(base::CleanPath(workspace.string())) / vault::kMetaDir),
      monitors_(monitors),
      cert_sets_(cert_sets),
      collections_(collections),
      environments_(environments) {}

Result<ImportPlan> Importer::Plan(const base::Context& ctx, const ImportOptions& options,
                                  const Archive& archive) const {
  auto placement = PlacementOf(archive.manifest.scope, options);
  if (!placement) return std::unexpected(placement.error());
  // The scans come before the first Owner lookup, so that files added or changed by hand since the
  // last one are matched.
  if (auto r = monitors_.Rescan(); !r) return std::unexpected(r.error());
  if (auto r = cert_sets_.Scan(); !r) return std::unexpected(r.error());
  if (auto r = collections_.Scan(); !r) return std::unexpected(r.error());
  if (auto r = environments_.Scan(); !r) return std::unexpected(r.error());
  const auto editors = ReadEditorRecords(meta_);
  ImportPlan plan;
  // Reports the trimmed folder, and has to read it before placement is moved into the planner on
  // the next line.
  plan.options = ImportOptions{.folder = placement->folder, .copy = options.copy};
  Planner planner(*this, std::move(*placement), ReadImportRecords(meta_));
  for (const File& file : archive.files) {
    if (ctx.Done()) return std::unexpected(l10n::ContextError(ctx));
    auto item = planner.Item(file);
    // One refused file fails the whole plan; no partial plan is returned.
    if (!item) return std::unexpected(item.error());
    if (item->status == kStatusConflict && !item->current.empty()) {
      // An editor recorded for an older content of the file is never shown.
      const auto editor = editors.find(RecordKey(file.kind, item->id));
      // The key above uses the item's identifier, because a folder file's differs from the
      // archived one.
      if (editor != editors.end() && editor->second.sha256 == item->current) {
        item->modified_by = editor->second.editor;
      }
    }
    // Counted before the item is moved into the plan, as its status is no longer reliable
    // afterwards.
    if (item->status == kStatusAdd) ++plan.added;
    if (item->status == kStatusUpdate) ++plan.updated;
    if (item->status == kStatusConflict) ++plan.conflicts;
    if (item->status == kStatusUnchanged) ++plan.unchanged;
    plan.items.push_back(std::move(*item));
  }
  plan.revision = RevisionOf(plan.items);
  return plan;
}

std::optional<fs::path> Importer::Owner(std::string_view kind, std::string_view id) const {
  const std::string text(id);
  if (kind == kMonitor) return monitors_.Owner(uptime::MonitorID(text));
  if (kind == kCertificateSet) return cert_sets_.Owner(certcheck::SetID(text));
  if (kind == kRequest) return collections_.RequestOwner(apiclient::RequestID(text));
  if (kind == kChain) return collections_.ChainOwner(text);
  if (kind == kEnvironment) return environments_.Owner(apiclient::EnvironmentID(text));
  // Folder files are looked up on disk by path instead of in a store. An empty identifier finds
  // nothing.
  if (kind == kMonitorFolder && !text.empty()) {
    auto folder = vault::Within(monitors_.Root(), text);
    if (!folder) return std::nullopt;
    const fs::path file = *folder / "folder.json";
    // Lstat does not follow links, so a symbolic link named folder.json is not taken as the
    // existing file.
    if (auto info = safefs::Lstat(file); info && info->IsRegular()) return file;
  }
  return std::nullopt;
}

// Environments are rewritten without their secret values and other kinds keep their bytes as read.
// A file that is over the size limit or cannot be turned into a view gives an error, which Compare
// treats as unreadable.
Result<ArchiveView> Importer::View(std::string_view kind, const fs::path& path) const {
  auto bytes = safefs::ReadFile(path, safefs::kWorkspaceFileLimit);
  if (!bytes) return std::unexpected(bytes.error());
  auto info = safefs::Lstat(path);
  if (!info) return std::unexpected(info.error());
  if (kind == kEnvironment) {
    apiclient::Environment environment;
    std::vector<std::string> secrets;
    auto view = vault::EnvironmentView(path, std::move(*bytes), "", environment, secrets);
    if (!view) return std::unexpected(view.error());
    bytes = std::move(view);
  }
  return ArchiveView{.bytes = std::move(*bytes), .info = *info};
}

std::pair<std::string, base::Time> Importer::CurrentSum(std::string_view kind,
                                                        const fs::path& path) const {
  auto view = View(kind, path);
  // The reason is dropped; callers see just the empty sum and zero time.
  if (!view) return {};
  return {Sum(view->bytes), view->info.modified};
}

// The path must lie below the kind's store folder, as targets are rebuilt from the section and the
// rest.
std::string Importer::Relative(std::string_view kind, const fs::path& path) const {
  return std::string(SectionOf(kind)) + "/" + vault::RelativeTo(RootOf(kind), path);
}

bool Importer::FreeTarget(const fs::path& path, const ClaimedTargets& claimed) {
  return !claimed.contains(base::utf8::ToLower(path.string())) && vault::FileIsFree(path);
}

const fs::path& Importer::RootOf(std::string_view kind) const {
  // The function returns a reference, so the empty path for an unknown kind has to be static.
  static const fs::path kNone;
  if (kind == kMonitor || kind == kMonitorFolder) return monitors_.Root();
  if (kind == kCertificateSet) return cert_sets_.Root();
  if (kind == kRequest || kind == kChain) return collections_.Root();
  if (kind == kEnvironment) return environments_.Root();
  return kNone;
}

void Importer::MonitorsWritten() const { monitors_.MarkStale(); }

WriteLocks Importer::HoldWrites() const {
  // Braced initializers run from left to right, so the locks are taken in member order each time.
  // Another order could deadlock two imports that each wait for the other's lock.
  return WriteLocks{.monitors = monitors_.HoldWrites(),
                    .cert_sets = cert_sets_.HoldWrites(),
                    .collections = collections_.HoldWrites(),
                    .environments = environments_.HoldWrites()};
}

}  // namespace dravo::archive
