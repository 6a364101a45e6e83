#include <memory>
#include <utility>

#include "base/strings.h"
#include "domain/uptime/errors.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/json_spans.h"
#include "platform/storage/vault/listing.h"
#include "platform/storage/vault/monitor_ids.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::vault {

const Error kMonitorNoId = Error::Sentinel("platform.vault.error.monitor-no-id");

Monitors::Monitors(fs::path root) : root_(base::CleanPath(root.string())) {}

FolderTree Monitors::Folders() const {
  return FolderTree{.root = root_,
                    .validate = uptime::ValidateFolderName,
                    .slug = SlugifyTemplate,
                    .exists = uptime::kFolderExists,
                    .missing = uptime::kFolderNotFound,
                    .outside = uptime::kOutsideRoot,
                    .into = uptime::kIntoItself};
}

// ---- Scans ----

Result<void> Monitors::ReadFolder(const fs::path& folder, Resolver& resolver,
                                  KnownMonitors& known) {
  const std::string rel = RelativeTo(root_, folder);
  auto listed = ListFolder(folder);
  if (!listed) {
    return std::unexpected(
        Error::Wrap(listed.error(), "platform.vault.error.read-folder", {{"path", rel}}));
  }
  for (const Entry& item : *listed) {
    const fs::path path = folder / item.name;
    if (item.type == EntryType::kFolder) {
      known.AddFolder(RelativeTo(root_, path));
      if (auto children = ReadFolder(path, resolver, known); !children) return children;
      continue;
    }
    if (item.type != EntryType::kFile || !item.name.ends_with(kMonitorSuffix)) continue;
    auto entry = ReadMonitorFile(path, rel);
    if (!entry) continue;
    resolver.Add(entry->id.String(), path);
    known.Put(path, std::move(*entry));
  }
  return {};
}

Result<void> Monitors::ScanLocked() {
  built_.reset();
  known_.reset();
  if (auto info = safefs::Lstat(root_); !info && l10n::IsNotExist(info.error())) {
    index_.Reset();
    index_.MarkComplete();
    known_.emplace();
    return {};
  }
  Resolver resolver(root_, index_, *this, RewriteID);
  KnownMonitors known;
  if (auto read = ReadFolder(root_, resolver, known); !read) return read;
  for (const auto& [file, id] : resolver.Resolve()) known.Settle(file, id);
  index_.MarkComplete();
  known_ = std::move(known);
  return {};
}

Result<std::shared_ptr<const Monitors::Catalogue>> Monitors::Current() {
  std::lock_guard lock(mu_);
  if (!known_ || !index_.Complete()) {
    if (auto scanned = ScanLocked(); !scanned) return std::unexpected(scanned.error());
  }
  if (!built_) built_ = std::make_shared<const Catalogue>(known_->Build());
  return built_;
}

Result<void> Monitors::Rescan() {
  std::lock_guard lock(mu_);
  return ScanLocked();
}

Result<Monitors::Catalogue> Monitors::Catalog(const base::Context&) {
  auto current = Current();
  if (!current) return std::unexpected(current.error());
  return **current;
}

Result<std::vector<uptime::Node>> Monitors::Tree(const base::Context&) {
  auto current = Current();
  if (!current) return std::unexpected(current.error());
  return (*current)->tree;
}

Result<std::vector<MonitorEntry>> Monitors::List(const base::Context&) {
  auto current = Current();
  if (!current) return std::unexpected(current.error());
  return (*current)->entries;
}

// ---- Lookups ----

Result<fs::path> Monitors::Locate(const base::Context&, const uptime::MonitorID& id) {
  {
    std::lock_guard lock(mu_);
    if (auto known = index_.Lookup(id.String())) return *known;
    // A new monitor's first save must not read every monitor file of the workspace. Any other
    // identifier may be in a file added by hand that the watcher has not reported yet.
    if (index_.Complete() && !index_.Knows(id.String()) && MintedUnwritten(id)) {
      return std::unexpected(uptime::kNotFound);
    }
  }
  std::lock_guard lock(mu_);
  if (auto scanned = ScanLocked(); !scanned) return std::unexpected(scanned.error());
  if (auto known = index_.Lookup(id.String())) return *known;
  return std::unexpected(uptime::kNotFound);
}

Result<MonitorEntry> Monitors::Get(const base::Context& ctx, const uptime::MonitorID& id) {
  auto path = Locate(ctx, id);
  if (!path) return std::unexpected(path.error());
  MonitorEntry entry;
  auto revision = ReadRevised(*path, entry);
  if (!revision) {
    return std::unexpected(
        Error::Wrap(revision.error(), "platform.vault.error.read-monitor", {{"id", id.String()}}));
  }
  entry.id = id;  // a copy not yet rewritten still holds the identifier it was copied with
  entry = Normalize(std::move(entry));
  entry.folder = RelativeTo(root_, path->parent_path());
  entry.revision = std::move(*revision);
  return entry;
}

void Monitors::Remember(const fs::path& path, const MonitorEntry& entry, const fs::path& previous) {
  std::lock_guard lock(mu_);
  index_.Remember(entry.id.String(), path);
  built_.reset();
  if (!known_) return;
  if (!previous.empty() && previous != path) known_->Drop(previous);
  known_->Put(path, entry);
}

void Monitors::RememberMove(const std::string& id, const fs::path& from, const fs::path& to) {
  std::lock_guard lock(mu_);
  index_.Remember(id, to);
  built_.reset();
  if (known_ && !known_->Move(from, to, RelativeTo(root_, to.parent_path()))) known_.reset();
}

void Monitors::MadeFolder(const std::string& folder) {
  std::lock_guard lock(mu_);
  if (!known_) return;
  known_->AddFolder(folder);
  built_.reset();
}

void Monitors::Wrote(const fs::path& file, std::string revision) {
  std::lock_guard lock(written_mu_);
  written_[file] = std::move(revision);
}

bool Monitors::AsWritten(const fs::path& file) {
  std::string revision;
  {
    std::lock_guard lock(written_mu_);
    auto it = written_.find(file);
    if (it == written_.end()) return false;
    revision = it->second;
  }
  auto bytes = safefs::ReadFile(file, safefs::kWorkspaceFileLimit);
  const bool same = bytes ? !revision.empty() && RevisionOf(*bytes) == revision
                          : revision.empty() && l10n::IsNotExist(bytes.error());
  if (same) return true;
  // Changed from outside since: a later restore of the same bytes is news too, so it must not
  // pass for this write. A write noted meanwhile stays.
  std::lock_guard lock(written_mu_);
  if (auto it = written_.find(file); it != written_.end() && it->second == revision) {
    written_.erase(it);
  }
  return false;
}

void Monitors::MarkStale() {
  {
    std::lock_guard lock(mu_);
    index_.MarkIncomplete();
    known_.reset();
    built_.reset();
  }
  std::lock_guard lock(written_mu_);
  written_.clear();
}

void Monitors::ForgetIndex() {
  std::lock_guard lock(mu_);
  index_.Reset();
  known_.reset();
  built_.reset();
}

}  // namespace dravo::vault
