// A new mock server from a tree of server files, put together in a hidden staging folder and
// moved under its final name only once it reads as a valid server.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/json.h"
#include "domain/mocks/server.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/mock_server_files.h"
#include "platform/storage/vault/mock_servers.h"
#include "platform/storage/vault/staging.h"

namespace dravo::vault {

namespace {

using base::json::Node;
using base::json::Writer;

// A generic JSON value, its object members in ascending order of their names; of a name given
// twice the last one counts. `id`, when given, replaces (or adds) the object's "id".
void WriteSorted(Writer& w, const Node& node, const std::string* id = nullptr) {
  switch (node.kind()) {
    case Node::Kind::kNull:
      w.Null();
      break;
    case Node::Kind::kBool:
      w.Bool(node.AsBool());
      break;
    case Node::Kind::kInt:
      w.Int(node.AsInt());
      break;
    case Node::Kind::kUint:
      w.Uint(node.AsUint());
      break;
    case Node::Kind::kDouble:
      w.Double(node.AsDouble());
      break;
    case Node::Kind::kString:
      w.String(node.AsString());
      break;
    case Node::Kind::kArray:
      w.BeginArray();
      for (std::size_t i = 0; i < node.Size(); ++i) WriteSorted(w, node.Item(i));
      w.EndArray();
      break;
    case Node::Kind::kObject: {
      constexpr std::size_t kGiven = static_cast<std::size_t>(-1);
      std::vector<std::pair<std::string_view, std::size_t>> members;
      for (std::size_t i = 0; i < node.Size(); ++i) {
        if (id == nullptr || node.KeyAt(i) != "id") members.emplace_back(node.KeyAt(i), i);
      }
      if (id != nullptr) members.emplace_back("id", kGiven);
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      w.BeginObject();
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
        w.Key(members[i].first);
        if (members[i].second == kGiven) {
          w.String(*id);
        } else {
          WriteSorted(w, node.ValueAt(members[i].second));
        }
      }
      w.EndObject();
      break;
    }
  }
}

// The endpoint file with a fresh "id", as a generic object; bytes that aren't a JSON object stay
// as they are and show up as a problem at the next listing.
std::string Renumbered(std::string bytes, const MockServers::NewEndpointID& endpoint_ids) {
  auto doc = base::json::Document::Parse(bytes);
  if (!doc || doc->Root().kind() != Node::Kind::kObject) return bytes;
  const std::string id = endpoint_ids();
  Writer w(2);
  WriteSorted(w, doc->Root(), &id);
  auto text = std::move(w).Finish();
  if (!text) return bytes;
  return *text + "\n";
}

Error CopyError(Error cause) {
  return Error::Wrap(std::move(cause), "platform.vault.error.copy-mock-server-files");
}

// Copies the tree below `folder` into the staging folder, depth first in name order.
Result<void> Stage(const base::Context& ctx, const fs::path& staging, const SourceTree& tree,
                   const std::string& folder, const MockServers::NewEndpointID& endpoint_ids) {
  auto entries = tree.List(folder);
  if (!entries) return std::unexpected(CopyError(entries.error()));
  for (const Entry& entry : *entries) {
    if (IsHidden(entry.name)) continue;
    if (ctx.Done()) return std::unexpected(CopyError(ContextError(ctx)));
    const std::string relative = folder.empty() ? entry.name : folder + "/" + entry.name;
    auto target = vault::Within(staging, relative);
    if (!target) return std::unexpected(CopyError(target.error()));
    if (entry.type == EntryType::kFolder) {
      if (::mkdir(target->c_str(), kDirMode) != 0) {
        return std::unexpected(CopyError(Error::Os("mkdir", target->string(), errno)));
      }
      if (auto r = Stage(ctx, staging, tree, relative, endpoint_ids); !r) return r;
      continue;
    }
    if (entry.type != EntryType::kFile) continue;
    // The manifest is written anew from the import's arguments.
    if (relative == kServerManifest) continue;
    if (!entry.name.ends_with(kEndpointSuffix)) {
      if (auto r = tree.WriteTo(relative, *target); !r)
        return std::unexpected(CopyError(r.error()));
      continue;
    }
    auto bytes = tree.Read(relative);
    if (!bytes) return std::unexpected(CopyError(bytes.error()));
    *bytes = Renumbered(std::move(*bytes), endpoint_ids);
    if (auto r = safefs::WriteNew(*target, *bytes, kFileMode); !r) {
      return std::unexpected(CopyError(r.error()));
    }
  }
  return {};
}

}  // namespace

Result<fs::path> MockServers::PublishServer(const base::Context& ctx, const fs::path& staging,
                                            const SourceTree& tree,
                                            const NewEndpointID& endpoint_ids,
                                            const mocks::Server& server) {
  if (auto r = Stage(ctx, staging, tree, "", endpoint_ids); !r) return std::unexpected(r.error());
  const detail::ServerManifest manifest{server.id, server.name, server.description, server.port};
  if (auto r = WriteNewJSON(staging / kServerManifest, manifest); !r) {
    return std::unexpected(r.error());
  }
  // Older inline bodies are turned into body files here, in the private folder.
  if (auto r = detail::ReadServer(staging, {.rewrite = true, .stage = nullptr}); !r) {
    return std::unexpected(r.error());
  }
  if (ctx.Done()) return std::unexpected(ContextError(ctx));
  std::lock_guard lock(mu_);
  auto folder = UniquePath(root_, Slugify(server.name), "");
  if (!folder) return std::unexpected(folder.error());
  if (std::rename(staging.c_str(), folder->c_str()) != 0) {
    return std::unexpected(Error::Wrap(Error::Os("rename", staging.string(), errno),
                                       "platform.vault.error.move-imported-mock-server"));
  }
  return folder;
}

Result<mocks::Server> MockServers::ImportServer(const base::Context& ctx, const mocks::ServerID& id,
                                                std::string_view name, std::string_view description,
                                                int port, const SourceTree& tree,
                                                const NewEndpointID& endpoint_ids) {
  mocks::Server server = mocks::NewServer(id, std::string(name), port);
  server.description = std::string(description);
  server = server.Normalize();
  if (auto valid = server.Validate(); !valid) return std::unexpected(valid.error());
  if (auto r = safefs::MakeFolders(root_, kDirMode); !r) {
    return std::unexpected(
        Error::Wrap(r.error(), "platform.vault.error.create-mock-servers-folder"));
  }
  if (auto r = safefs::CheckDir(root_); !r) return std::unexpected(r.error());
  SweepStaleImports(root_, base::Now(),
                    {std::string(kImportPrefix), std::string(kDuplicatePrefix)});
  auto staging = MakeStagingFolder(root_, kImportPrefix);
  if (!staging) {
    return std::unexpected(
        Error::Wrap(staging.error(), "platform.vault.error.create-temporary-import-folder"));
  }
  auto folder = PublishServer(ctx, *staging, tree, endpoint_ids, server);
  if (!folder) return std::unexpected(RemoveAfterFailure(*staging, folder.error()));
  auto imported = detail::ReadServer(*folder);
  if (!imported) return std::unexpected(RemoveAfterFailure(*folder, imported.error()));
  return imported;
}

}  // namespace dravo::vault
