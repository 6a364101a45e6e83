#include "platform/storage/vault/collections.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/errors.h"
#include "l10n/lang.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/json_spans.h"
#include "platform/storage/vault/listing.h"
#include "platform/storage/vault/name_order.h"

namespace dravo::vault {

namespace {

using apiclient::Node;
using apiclient::Request;
using apiclient::RequestID;

const Error kRequestNoId = Error::Sentinel("platform.vault.error.request-no-id-2");

std::string KindRequest() { return l10n::T("platform.vault.kind-name.request"); }

void Relabel(std::vector<Node>& nodes, const std::map<fs::path, std::string>& requests,
             const std::map<fs::path, std::string>& chains) {
  for (Node& node : nodes) {
    if (node.kind == apiclient::kNodeFolder) {
      Relabel(node.children, requests, chains);
      continue;
    }
    const auto& ids = node.kind == apiclient::kNodeChain ? chains : requests;
    if (auto it = ids.find(fs::path(node.id)); it != ids.end()) node.id = it->second;
  }
}

}  // namespace

Collections::Collections(fs::path root, ChainNodeReader chains)
    : root_(base::CleanPath(root.string())), read_chain_(std::move(chains)) {}

FolderTree Collections::Folders() const {
  return FolderTree{.root = root_,
                    .validate = apiclient::ValidateName,
                    .slug = {},
                    .exists = apiclient::kFolderExists,
                    .missing = apiclient::kFolderNotFound,
                    .outside = apiclient::kOutsideRoot,
                    .into = std::nullopt};
}

Result<void> Collections::MakeRoot() {
  if (auto r = safefs::MakeFolders(root_, kDirMode); !r) {
    return std::unexpected(
        Error::Wrap(r.error(), "platform.vault.error.create-collections-folder"));
  }
  return {};
}

// ---- Scans ----

Result<std::vector<Node>> Collections::ReadFolder(const fs::path& folder, Resolver& requests,
                                                  Resolver& chains,
                                                  std::vector<Problem>& problems) {
  const std::string rel = RelativeTo(root_, folder);
  auto entries = ListFolder(folder);
  if (!entries) {
    return std::unexpected(
        Error::Wrap(entries.error(), "platform.vault.error.read-folder", {{"path", rel}}));
  }
  std::vector<Node> folders, items;
  for (const Entry& entry : *entries) {
    const fs::path path = folder / entry.name;
    if (entry.type == EntryType::kFolder) {
      auto children = ReadFolder(path, requests, chains, problems);
      if (!children) return std::unexpected(children.error());
      std::string path_rel = RelativeTo(root_, path);
      folders.push_back(Node{.id = "folder:" + path_rel,
                             .kind = std::string(apiclient::kNodeFolder),
                             .name = entry.name,
                             .path = std::move(path_rel),
                             .method = {},
                             .url = {},
                             .children = std::move(*children)});
    } else if (entry.name.ends_with(kChainSuffix)) {
      Node node;
      if (read_chain_ && read_chain_(root_, folder, path, chains, node)) {
        items.push_back(std::move(node));
      }
    } else if (entry.name.ends_with(kRequestSuffix)) {
      Request request;
      auto read = ReadJSON(path, request);
      if (read && request.id.empty()) read = std::unexpected(kNoIdField);
      if (!read) {
        // Left on disk as it is (a merge conflict, a half edit): the user sees why it's missing.
        problems.push_back(RejectedRule(KindRequest(), path, read.error()));
        continue;
      }
      requests.Add(request.id.String(), path);
      items.push_back(Node{.id = path.string(),
                           .kind = std::string(apiclient::kNodeRequest),
                           .name = std::move(request.name),
                           .path = rel,
                           .method = std::move(request.method),
                           .url = std::move(request.url),
                           .children = {}});
    }
  }
  SortByName(folders);
  SortByName(items);
  for (Node& item : items) folders.push_back(std::move(item));
  return folders;
}

Result<Collections::Listing> Collections::ScanLocked() {
  Resolver requests(root_, index_, *this, RewriteID);
  Resolver chains(root_, chains_, *this, RewriteID);
  Listing listing;
  auto tree = ReadFolder(root_, requests, chains, listing.problems);
  if (!tree) return std::unexpected(tree.error());
  auto request_ids = requests.Resolve();
  auto chain_ids = chains.Resolve();
  index_.MarkComplete();
  chains_.MarkComplete();
  Relabel(*tree, request_ids, chain_ids);
  listing.tree = std::move(*tree);
  SortProblems(listing.problems);
  return listing;
}

Result<Collections::Listing> Collections::Scan() {
  if (auto info = safefs::Lstat(root_); !info && l10n::IsNotExist(info.error())) {
    std::lock_guard lock(mu_);
    index_.Reset();
    chains_.Reset();
    return Listing{};
  }
  std::lock_guard lock(mu_);
  return ScanLocked();
}

Result<Collections::Listing> Collections::TreeWithProblems(const base::Context&) {
  if (auto r = MakeRoot(); !r) return std::unexpected(r.error());
  return Scan();
}

Result<std::vector<Node>> Collections::Tree(const base::Context& ctx) {
  auto listing = TreeWithProblems(ctx);
  if (!listing) return std::unexpected(listing.error());
  return std::move(listing->tree);
}

// ---- Lookups ----

Result<fs::path> Collections::LocateFile(const base::Context& ctx, const RequestID& id) {
  {
    std::lock_guard lock(mu_);
    if (auto known = index_.Lookup(id.String())) return *known;
    // Saving a new request must not read every file of the collection again.
    if (index_.Complete() && !index_.Knows(id.String())) {
      return std::unexpected(apiclient::kRequestNotFound);
    }
  }
  if (auto tree = Tree(ctx); !tree) return std::unexpected(tree.error());
  std::lock_guard lock(mu_);
  if (auto known = index_.Lookup(id.String())) return *known;
  return std::unexpected(apiclient::kRequestNotFound);
}

Result<Request> Collections::Get(const base::Context& ctx, const RequestID& id) {
  auto path = LocateFile(ctx, id);
  if (!path) return std::unexpected(path.error());
  Request request;
  if (auto r = ReadJSON(*path, request); !r) {
    return std::unexpected(
        Error::Wrap(r.error(), "platform.vault.error.read-request", {{"id", id.String()}}));
  }
  request.id = id;  // a copy not yet rewritten still holds the identifier it was copied with
  return apiclient::Normalize(std::move(request));
}

Result<std::string> Collections::Locate(const base::Context& ctx, const RequestID& id) {
  auto path = LocateFile(ctx, id);
  if (!path) return std::unexpected(path.error());
  return RelativeTo(root_, path->parent_path());
}

// ---- Writers ----

void Collections::Remember(const std::string& id, const fs::path& path) {
  std::lock_guard lock(mu_);
  index_.Remember(id, path);
}

void Collections::MarkStale() {
  std::lock_guard lock(mu_);
  index_.MarkIncomplete();
  chains_.MarkIncomplete();
}

void Collections::ForgetIndex() {
  std::lock_guard lock(mu_);
  index_.Reset();
  chains_.Reset();
}

Result<fs::path> Collections::CreateFile(std::string_view folder, std::string_view name,
                                         std::string_view suffix, const FileWriter& write) {
  auto dir = Within(root_, folder);
  if (!dir) return std::unexpected(dir.error());
  if (auto r = safefs::MakeFolders(*dir, kDirMode); !r) {
    return std::unexpected(Error::Wrap(r.error(), "platform.vault.error.create-folder"));
  }
  auto path = UniquePath(*dir, Slugify(name), suffix);
  if (!path) return std::unexpected(path.error());
  if (auto r = write(*path); !r) return std::unexpected(r.error());
  return path;
}

Result<fs::path> Collections::UpdateFile(const fs::path& current, std::string_view name,
                                         std::string_view suffix, const FileWriter& write,
                                         std::string_view delete_previous_key) {
  const fs::path dir = current.parent_path();
  const std::string slug = Slugify(name);
  fs::path target = current;
  if (dir / (slug + std::string(suffix)) != current) {
    auto free = UniquePath(dir, slug, suffix, FreeOrCurrent(current));
    if (!free) return std::unexpected(free.error());
    target = *free;
  }
  auto old_path = RenameSameFile(current, target);
  if (!old_path) return std::unexpected(old_path.error());
  if (auto r = write(target); !r) return std::unexpected(r.error());
  if (*old_path != target) {
    if (auto r = RemoveIfPresent(*old_path); !r) {
      // Two files would claim one identifier and the next scan would make a copy of one: put
      // the disk back as it was.
      (void)RemoveIfPresent(target);
      return std::unexpected(Error::Wrap(r.error(), std::string(delete_previous_key)));
    }
  }
  return target;
}

Result<fs::path> Collections::MoveFile(const fs::path& path, std::string_view folder,
                                       std::string_view name, std::string_view suffix,
                                       std::string_view move_key) {
  auto dir = Within(root_, folder);
  if (!dir) return std::unexpected(dir.error());
  if (path.parent_path() == *dir) return path;
  if (auto r = safefs::MakeFolders(*dir, kDirMode); !r) {
    return std::unexpected(Error::Wrap(r.error(), "platform.vault.error.create-folder"));
  }
  auto target = UniquePath(*dir, Slugify(name), suffix);
  if (!target) return std::unexpected(target.error());
  if (std::rename(path.c_str(), target->c_str()) != 0) {
    return std::unexpected(
        Error::Wrap(Error::Os("rename", path.string(), errno), std::string(move_key)));
  }
  return target;
}

Result<Request> Collections::Save(const base::Context& ctx, std::string_view folder,
                                  const Request& given) {
  std::lock_guard writes(writes_);
  Request request = apiclient::Normalize(given);
  if (auto valid = apiclient::Validate(request); !valid) return std::unexpected(valid.error());
  if (request.id.empty()) return std::unexpected(kRequestNoId);
  auto current = LocateFile(ctx, request.id);
  Result<fs::path> saved;
  auto write = [&request](const fs::path& path) { return WriteJSON(path, request); };
  if (current) {
    saved = UpdateFile(*current, request.name, kRequestSuffix, write,
                       "platform.vault.error.delete-previous-request-file");
  } else if (current.error().Is(apiclient::kRequestNotFound)) {
    saved = CreateFile(folder, request.name, kRequestSuffix, write);
  } else {
    return std::unexpected(current.error());
  }
  if (!saved) return std::unexpected(saved.error());
  Remember(request.id.String(), *saved);
  return request;
}

Result<void> Collections::Delete(const base::Context& ctx, const RequestID& id) {
  std::lock_guard writes(writes_);
  auto path = LocateFile(ctx, id);
  if (!path) return std::unexpected(path.error());
  if (::unlink(path->c_str()) != 0) {
    return std::unexpected(Error::Wrap(Error::Os("remove", path->string(), errno),
                                       "platform.vault.error.delete-request"));
  }
  std::lock_guard lock(mu_);
  index_.Forget(id.String());
  return {};
}

Result<void> Collections::Move(const base::Context& ctx, const RequestID& id,
                               std::string_view folder) {
  std::lock_guard writes(writes_);
  auto path = LocateFile(ctx, id);
  if (!path) return std::unexpected(path.error());
  if (auto dir = Within(root_, folder); !dir) {
    return std::unexpected(dir.error());
  } else if (path->parent_path() == *dir) {
    return {};
  }
  auto request = Get(ctx, id);
  if (!request) return std::unexpected(request.error());
  auto moved =
      MoveFile(*path, folder, request->name, kRequestSuffix, "platform.vault.error.move-request");
  if (!moved) return std::unexpected(moved.error());
  Remember(id.String(), *moved);
  return {};
}

// ---- Folders ----

Result<std::string> Collections::CreateFolder(const base::Context&, std::string_view parent,
                                              std::string_view name) {
  return Folders().Create(parent, name);
}

Result<std::string> Collections::EnsureFolder(std::string_view parent, std::string_view name) {
  return Folders().Ensure(parent, name);
}

Result<std::string> Collections::RenameFolder(const base::Context&, std::string_view folder,
                                              std::string_view name) {
  std::lock_guard writes(writes_);
  auto renamed = Folders().Rename(folder, name);
  if (!renamed) return renamed;
  ForgetIndex();
  return renamed;
}

Result<void> Collections::DeleteFolder(const base::Context&, std::string_view folder) {
  std::lock_guard writes(writes_);
  if (auto r = Folders().Remove(folder); !r) return r;
  ForgetIndex();
  return {};
}

}  // namespace dravo::vault
