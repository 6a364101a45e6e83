#include <algorithm>
#include <map>
#include <utility>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/uptime/errors.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/json_spans.h"
#include "platform/storage/vault/listing.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::vault {

namespace {

using uptime::Node;

// Stable by lower-cased name, so equal names keep the listing's order (by file name).
void SortNodes(std::vector<Node>& nodes) {
  std::vector<std::pair<std::string, Node>> keyed;
  keyed.reserve(nodes.size());
  for (Node& node : nodes) keyed.emplace_back(base::utf8::ToLower(node.name), std::move(node));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  nodes.clear();
  for (auto& [key, node] : keyed) nodes.push_back(std::move(node));
}

// Monitor nodes carry their file's path until the identifiers are settled.
void Relabel(std::vector<Node>& nodes, const std::map<fs::path, std::string>& ids) {
  for (Node& node : nodes) {
    if (node.kind == uptime::kNodeFolder) {
      Relabel(node.children, ids);
    } else if (auto it = ids.find(fs::path(node.id)); it != ids.end()) {
      node.id = it->second;
    }
  }
}

}  // namespace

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

Result<std::vector<Node>> Monitors::ReadFolder(const fs::path& folder, Resolver& resolver,
                                               std::vector<MonitorEntry>& entries,
                                               std::vector<fs::path>& files) {
  const std::string rel = RelativeTo(root_, folder);
  auto listed = ListFolder(folder);
  if (!listed) {
    return std::unexpected(
        Error::Wrap(listed.error(), "platform.vault.error.read-folder", {{"path", rel}}));
  }
  std::vector<Node> folders, monitors;
  for (const Entry& item : *listed) {
    const fs::path path = folder / item.name;
    if (item.type == EntryType::kFolder) {
      auto children = ReadFolder(path, resolver, entries, files);
      if (!children) return std::unexpected(children.error());
      Node node;
      node.path = RelativeTo(root_, path);
      node.id = "folder:" + node.path;
      node.kind = std::string(uptime::kNodeFolder);
      node.name = item.name;
      node.children = std::move(*children);
      folders.push_back(std::move(node));
      continue;
    }
    if (item.type != EntryType::kFile || !item.name.ends_with(kMonitorSuffix)) continue;
    MonitorEntry entry;
    auto revision = ReadRevised(path, entry);
    if (!revision || entry.id.empty()) continue;
    entry = Normalize(std::move(entry));
    entry.revision = std::move(*revision);
    entry.folder = rel;
    resolver.Add(entry.id.String(), path);
    Node node;
    node.id = path.string();
    node.kind = std::string(uptime::kNodeMonitor);
    node.name = entry.name;
    node.path = rel;
    if (!entry.IsChain()) {
      node.method = entry.request.method;
      node.url = entry.request.url;
    }
    node.chain = entry.chain;
    node.paused = entry.paused;
    monitors.push_back(std::move(node));
    entries.push_back(std::move(entry));
    files.push_back(path);
  }
  SortNodes(folders);
  SortNodes(monitors);
  for (Node& node : monitors) folders.push_back(std::move(node));
  return folders;
}

Result<Monitors::Catalogue> Monitors::ScanLocked() {
  if (auto info = safefs::Lstat(root_); !info && l10n::IsNotExist(info.error())) {
    index_.Reset();
    index_.MarkComplete();
    return Catalogue{};
  }
  Resolver resolver(root_, index_, *this, RewriteID);
  Catalogue catalogue;
  std::vector<fs::path> files;
  auto tree = ReadFolder(root_, resolver, catalogue.entries, files);
  if (!tree) return std::unexpected(tree.error());
  const auto ids = resolver.Resolve();
  index_.MarkComplete();
  Relabel(*tree, ids);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (auto it = ids.find(files[i]); it != ids.end()) {
      catalogue.entries[i].id = uptime::MonitorID(it->second);
    }
  }
  catalogue.tree = std::move(*tree);
  return catalogue;
}

Result<Monitors::Catalogue> Monitors::Catalog(const base::Context&) {
  std::lock_guard lock(mu_);
  return ScanLocked();
}

Result<std::vector<Node>> Monitors::Tree(const base::Context& ctx) {
  auto catalogue = Catalog(ctx);
  if (!catalogue) return std::unexpected(catalogue.error());
  return std::move(catalogue->tree);
}

Result<std::vector<MonitorEntry>> Monitors::List(const base::Context& ctx) {
  auto catalogue = Catalog(ctx);
  if (!catalogue) return std::unexpected(catalogue.error());
  return std::move(catalogue->entries);
}

// ---- Lookups ----

Result<fs::path> Monitors::Locate(const base::Context& ctx, const uptime::MonitorID& id) {
  {
    std::lock_guard lock(mu_);
    if (auto known = index_.Lookup(id.String())) return *known;
    // A new monitor's first save must not read every monitor file of the workspace.
    if (index_.Complete() && !index_.Knows(id.String())) return std::unexpected(uptime::kNotFound);
  }
  if (auto scanned = Catalog(ctx); !scanned) return std::unexpected(scanned.error());
  std::lock_guard lock(mu_);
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

void Monitors::Remember(const std::string& id, const fs::path& path) {
  std::lock_guard lock(mu_);
  index_.Remember(id, path);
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
  if (!bytes) return revision.empty() && l10n::IsNotExist(bytes.error());
  return !revision.empty() && RevisionOf(*bytes) == revision;
}

void Monitors::MarkStale() {
  std::lock_guard lock(mu_);
  index_.MarkIncomplete();
}

void Monitors::ForgetIndex() {
  std::lock_guard lock(mu_);
  index_.Reset();
}

}  // namespace dravo::vault
