#include "platform/storage/vault/cert_sets.h"

#include <map>

#include "domain/certcheck/errors.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/json_spans.h"
#include "platform/storage/vault/layout.h"
#include "platform/storage/vault/listing.h"
#include "platform/storage/vault/name_order.h"

namespace dravo::vault {

namespace {

using certcheck::Node;

// The set's name when its file gives none.
std::string NameFromFile(const fs::path& path) {
  std::string name = path.filename().string();
  name.resize(name.size() - kCertSetSuffix.size());
  return name;
}

// Set nodes carry their file's path until the identifiers are settled.
void RelabelSets(std::vector<Node>& nodes, const std::map<fs::path, std::string>& ids) {
  for (Node& node : nodes) {
    if (node.kind == certcheck::kNodeFolder) {
      RelabelSets(node.children, ids);
    } else if (auto it = ids.find(fs::path(node.id)); it != ids.end()) {
      node.id = it->second;
    }
  }
}

}  // namespace

struct CertSets::Walk {
  Resolver resolver;
  std::vector<CertSetEntry> entries;
  std::vector<fs::path> paths;  // of the entries
};

CertSets::CertSets(const fs::path& workspace) : root_(Layout(workspace.string()).CertChecks()) {}

// ---- Scans ----

Result<std::vector<Node>> CertSets::ReadFolder(const fs::path& folder, Walk& walk) {
  const std::string rel = RelativeTo(root_, folder);
  auto listed = ListFolder(folder);
  if (!listed) {
    return std::unexpected(
        Error::Wrap(listed.error(), "platform.vault.error.read-folder", {{"path", rel}}));
  }
  std::vector<Node> folders, sets;
  for (const Entry& item : *listed) {
    const fs::path path = folder / item.name;
    if (item.type == EntryType::kFolder) {
      auto children = ReadFolder(path, walk);
      if (!children) return std::unexpected(children.error());
      std::string child = RelativeTo(root_, path);
      folders.push_back(Node{.id = "folder:" + child,
                             .kind = certcheck::NodeKind(certcheck::kNodeFolder),
                             .name = item.name,
                             .path = child,
                             .hosts = 0,
                             .schedule = std::nullopt,
                             .children = std::move(*children)});
      continue;
    }
    if (item.type != EntryType::kFile || !item.name.ends_with(kCertSetSuffix)) continue;
    CertSetEntry entry;
    auto revision = ReadRevised(path, static_cast<certcheck::Set&>(entry));
    // A damaged or half-merged file must not hide the others; it is simply not listed.
    if (!revision || entry.id.empty()) continue;
    static_cast<certcheck::Set&>(entry) = certcheck::Normalize(std::move(entry));
    if (entry.name.empty()) entry.name = NameFromFile(path);
    entry.revision = std::move(*revision);
    entry.folder = rel;
    walk.resolver.Add(entry.id.String(), path);
    sets.push_back(Node{.id = path.string(),
                        .kind = certcheck::NodeKind(certcheck::kNodeSet),
                        .name = entry.name,
                        .path = rel,
                        .hosts = static_cast<int>(entry.hosts.size()),
                        .schedule = entry.schedule,
                        .children = {}});
    walk.entries.push_back(std::move(entry));
    walk.paths.push_back(path);
  }
  SortByName(folders);
  SortByName(sets);
  for (Node& set : sets) folders.push_back(std::move(set));
  return folders;
}

Result<CertSets::Listing> CertSets::ScanLocked() {
  if (auto info = safefs::Lstat(root_); !info && l10n::IsNotExist(info.error())) {
    index_.Reset();
    return Listing{};
  }
  Walk walk{.resolver = Resolver(root_, index_, *this, RewriteID), .entries = {}, .paths = {}};
  auto tree = ReadFolder(root_, walk);
  if (!tree) return std::unexpected(tree.error());
  const auto ids = walk.resolver.Resolve();
  RelabelSets(*tree, ids);
  for (std::size_t i = 0; i < walk.entries.size(); ++i) {
    if (auto it = ids.find(walk.paths[i]); it != ids.end()) {
      walk.entries[i].id = certcheck::SetID(it->second);
    }
  }
  return Listing{.tree = std::move(*tree), .entries = std::move(walk.entries)};
}

Result<CertSets::Listing> CertSets::Scan() {
  std::lock_guard lock(mu_);
  return ScanLocked();
}

Result<std::vector<Node>> CertSets::Tree(const base::Context&) {
  auto listing = Scan();
  if (!listing) return std::unexpected(listing.error());
  return std::move(listing->tree);
}

Result<std::vector<CertSetEntry>> CertSets::List(const base::Context&) {
  auto listing = Scan();
  if (!listing) return std::unexpected(listing.error());
  return std::move(listing->entries);
}

// ---- Lookups ----

Result<fs::path> CertSets::Locate(const certcheck::SetID& id) {
  std::lock_guard lock(mu_);
  if (auto known = index_.Lookup(id.String())) return *known;
  if (auto listing = ScanLocked(); !listing) return std::unexpected(listing.error());
  if (auto known = index_.Lookup(id.String())) return *known;
  return std::unexpected(certcheck::kSetNotFound);
}

Result<CertSetEntry> CertSets::Get(const base::Context&, const certcheck::SetID& id) {
  auto path = Locate(id);
  if (!path) return std::unexpected(path.error());
  CertSetEntry entry;
  auto revision = ReadRevised(*path, static_cast<certcheck::Set&>(entry));
  if (!revision) {
    return std::unexpected(Error::Wrap(
        revision.error(), "platform.vault.error.read-certificate-check", {{"id", id.String()}}));
  }
  entry.id = id;  // a copy not yet rewritten still holds the identifier it was copied with
  static_cast<certcheck::Set&>(entry) = certcheck::Normalize(std::move(entry));
  if (entry.name.empty()) entry.name = NameFromFile(*path);
  entry.revision = std::move(*revision);
  entry.folder = RelativeTo(root_, path->parent_path());
  return entry;
}

}  // namespace dravo::vault
