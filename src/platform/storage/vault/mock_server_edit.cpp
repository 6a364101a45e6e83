// The operations that change mock-server folders: manifests, endpoint files and endpoint folders.

#include <cerrno>
#include <cstdio>

#include "domain/mocks/cases.h"
#include "domain/mocks/errors.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/mock_server_files.h"
#include "platform/storage/vault/mock_servers.h"

namespace dravo::vault {

namespace {

using detail::FoundServer;
using detail::ServerManifest;

// Folders an endpoint may be saved into: no hidden segment (its files would never be read back)
// and no reserved device name.
bool ServableFolder(std::string_view folder) {
  std::size_t start = 0;
  while (start <= folder.size()) {
    std::size_t end = start;
    while (end < folder.size() && !IsPathSeparator(folder[end])) ++end;
    std::string_view segment = folder.substr(start, end - start);
    if (IsHidden(segment) || IsReservedWindowsName(segment)) return false;
    start = end + 1;
  }
  return true;
}

Result<mocks::Server> ServerOf(Result<FoundServer> found) {
  if (!found) return std::unexpected(found.error());
  if (found->failure) return std::unexpected(*found->failure);
  return std::move(found->server);
}

}  // namespace

FolderTree MockServers::EndpointFolders(const fs::path& folder) const {
  return FolderTree{.root = folder,
                    .validate = mocks::ValidateFolderName,
                    .slug = {},
                    .exists = mocks::kFolderExists,
                    .missing = mocks::kFolderNotFound,
                    .outside = mocks::kOutsideServer,
                    .into = mocks::kFolderIntoSelf};
}

Result<mocks::Server> MockServers::SaveServer(const base::Context&, const mocks::ServerID& id,
                                              std::string_view name, int port) {
  mocks::Server server = mocks::NewServer(id, std::string(name), port).Normalize();
  if (auto valid = server.Validate(); !valid) return std::unexpected(valid.error());
  std::lock_guard lock(mu_);
  fs::path current;
  if (auto located = Locate(id)) {
    current = *located;
  } else if (!located.error().Is(mocks::kServerNotFound)) {
    return std::unexpected(located.error());
  } else if (auto broken = unreadable_.find(id); broken != unreadable_.end()) {
    // Its manifest no longer reads: saving anew would lose its description and hold the same
    // server in two folders.
    auto draft = detail::DraftServer(broken->second.parent_path(), {});
    if (!draft) return std::unexpected(draft.error());
  }
  auto folder = UniquePath(root_, Slugify(server.name), "", FreeOrCurrent(current));
  if (!folder) return std::unexpected(folder.error());
  ServerManifest manifest{server.id, server.name, "", server.port};
  if (!current.empty()) {
    ServerManifest stored;
    if (auto r = ReadJSON(current / kServerManifest, stored); !r) {
      return std::unexpected(detail::ManifestFailure(r.error()));
    }
    manifest.description = std::move(stored.description);
    if (*folder != current && std::rename(current.c_str(), folder->c_str()) != 0) {
      return std::unexpected(Error::Wrap(Error::Os("rename", current.string(), errno),
                                         "platform.vault.error.rename-mock-server-folder"));
    }
  }
  if (auto r = WriteJSON(*folder / kServerManifest, manifest); !r)
    return std::unexpected(r.error());
  servers_.Remember(id, *folder / kServerManifest);
  return ServerOf(Read(*folder));
}

Result<mocks::Server> MockServers::DescribeServer(const base::Context&, const mocks::ServerID& id,
                                                  std::string_view description) {
  std::lock_guard lock(mu_);
  auto folder = Locate(id);
  if (!folder) return std::unexpected(folder.error());
  ServerManifest stored;
  if (auto r = ReadJSON(*folder / kServerManifest, stored); !r) return std::unexpected(r.error());
  mocks::Server server = mocks::NewServer(id, stored.name, stored.port);
  server.description = std::string(description);
  server = server.Normalize();
  if (auto valid = server.Validate(); !valid) return std::unexpected(valid.error());
  ServerManifest manifest{id, stored.name, server.description, stored.port};
  if (auto r = WriteJSON(*folder / kServerManifest, manifest); !r)
    return std::unexpected(r.error());
  return ServerOf(Read(*folder));
}

Result<void> MockServers::Delete(const base::Context&, const mocks::ServerID& id) {
  std::lock_guard lock(mu_);
  auto folder = Locate(id);
  if (!folder) return std::unexpected(folder.error());
  if (auto r = RemoveTree(*folder, "platform.vault.error.delete-mock-server"); !r)
    return std::unexpected(r.error());
  servers_.Forget(id);
  return {};
}

Result<mocks::Server> MockServers::Duplicate(const base::Context& ctx, const mocks::ServerID& id,
                                             const mocks::ServerID& new_id, int port,
                                             const NewEndpointID& endpoint_ids) {
  fs::path folder;
  mocks::Server original;
  {
    std::lock_guard lock(mu_);
    auto located = Locate(id);
    if (!located) return std::unexpected(located.error());
    auto read = ServerOf(Read(*located));
    if (!read) return std::unexpected(read.error());
    folder = *located;
    original = std::move(*read);
  }
  return ImportServer(ctx, new_id, mocks::CopyName(original.name), original.description, port,
                      DiskTree(folder), endpoint_ids);
}

Result<mocks::Server> MockServers::SaveEndpoint(const base::Context&,
                                                const mocks::ServerID& server_id,
                                                const mocks::Endpoint& given,
                                                const BodyChange& change) {
  mocks::Endpoint endpoint = given.Normalize();
  if (auto valid = endpoint.Validate(); !valid) return std::unexpected(valid.error());
  if (endpoint.id.empty()) return std::unexpected(kEndpointNoId);
  std::lock_guard lock(mu_);
  auto located = LocateEndpoint(server_id, endpoint.id);
  if (!located) return std::unexpected(located.error());
  const auto& [server_folder, current] = *located;
  if (!ServableFolder(endpoint.folder)) return std::unexpected(mocks::kOutsideServer);
  auto folder = EndpointFolders(server_folder).Within(endpoint.folder);
  if (!folder) return std::unexpected(folder.error());
  auto path = UniquePath(*folder, Slugify(endpoint.name), kEndpointSuffix, FreeOrCurrent(current));
  if (!path) return std::unexpected(path.error());
  auto written = WriteRuleFile(current, *path, kEndpointSuffix, endpoint, change);
  if (!written) return std::unexpected(written.error());
  endpoints_.Remember(endpoint.id, *path);
  return ServerOf(Read(server_folder));
}

Result<mocks::Server> MockServers::DeleteEndpoint(const base::Context&,
                                                  const mocks::ServerID& server_id,
                                                  const mocks::ID& endpoint_id) {
  std::lock_guard lock(mu_);
  auto located = LocateEndpoint(server_id, endpoint_id);
  if (!located) return std::unexpected(located.error());
  const auto& [server_folder, file] = *located;
  if (file.empty()) return std::unexpected(mocks::kEndpointNotFound);
  if (auto r = DeleteRuleFile(file, kEndpointSuffix); !r) return std::unexpected(r.error());
  endpoints_.Forget(endpoint_id);
  return ServerOf(Read(server_folder));
}

// ---- Endpoint folders ----

Result<std::string> MockServers::EnsureFolder(const base::Context&, const mocks::ServerID& id,
                                              std::string_view parent, std::string_view name) {
  std::lock_guard lock(mu_);
  auto folder = Locate(id);
  if (!folder) return std::unexpected(folder.error());
  return EndpointFolders(*folder).Ensure(parent, name);
}

Result<mocks::Server> MockServers::WithFolders(
    const mocks::ServerID& id,
    const std::function<Result<std::string>(const FolderTree&)>& operation) {
  std::lock_guard lock(mu_);
  auto folder = Locate(id);
  if (!folder) return std::unexpected(folder.error());
  if (auto r = operation(EndpointFolders(*folder)); !r) return std::unexpected(r.error());
  return ServerOf(Read(*folder));
}

Result<mocks::Server> MockServers::CreateFolder(const base::Context&, const mocks::ServerID& id,
                                                std::string_view parent, std::string_view name) {
  return WithFolders(id, [&](const FolderTree& tree) { return tree.Create(parent, name); });
}

Result<mocks::Server> MockServers::RenameFolder(const base::Context&, const mocks::ServerID& id,
                                                std::string_view folder, std::string_view name) {
  return WithFolders(id, [&](const FolderTree& tree) { return tree.Rename(folder, name); });
}

Result<mocks::Server> MockServers::MoveFolder(const base::Context&, const mocks::ServerID& id,
                                              std::string_view folder, std::string_view parent) {
  return WithFolders(id, [&](const FolderTree& tree) { return tree.Move(folder, parent); });
}

Result<mocks::Server> MockServers::DeleteFolder(const base::Context&, const mocks::ServerID& id,
                                                std::string_view folder) {
  return WithFolders(id, [&](const FolderTree& tree) -> Result<std::string> {
    if (auto r = tree.Remove(folder); !r) return std::unexpected(r.error());
    return std::string(folder);
  });
}

}  // namespace dravo::vault
