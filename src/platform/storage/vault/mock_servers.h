#pragma once

// The store of the workspace's mock servers: one folder per server under "mock-servers", named by
// the slug of the server's name, holding server.json ({"id", "name", "description", "port"}), one
// rule file per endpoint (<slug>.endpoint.json) with its body file beside it, and any number of
// nested endpoint folders. Files it can't use become problems and never fail a listing; endpoint
// identifiers are unique across all servers. Older one-file servers (<name>.server.json directly
// under the root) are converted into folders; in a workspace that isn't trusted they are served
// from memory until the user edits them, so that reading writes nothing there.

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/mocks/problem.h"
#include "domain/mocks/server.h"
#include "l10n/error.h"
#include "platform/storage/vault/identity.h"
#include "platform/storage/vault/problems.h"
#include "platform/storage/vault/rule_files.h"
#include "platform/storage/vault/source_tree.h"
#include "platform/storage/vault/tree.h"

namespace dravo::vault {

inline constexpr std::string_view kEndpointSuffix = ".endpoint.json";
inline constexpr std::string_view kServerManifest = "server.json";
inline constexpr std::string_view kLegacyServerSuffix = ".server.json";

// A saved endpoint needs an identifier.
extern const l10n::Error kEndpointNoId;

namespace detail {
struct ServerDraft;
struct FoundServer;
struct Scanned;
}  // namespace detail

class MockServers : public CopyRepair, public StatusLift {
 public:
  struct Listing {
    std::vector<mocks::Server> servers;    // by lower-cased name
    std::vector<mocks::Problem> problems;  // by path; never blocking
  };
  // Gives a fresh endpoint identifier on each call.
  using NewEndpointID = std::function<mocks::ID()>;

  explicit MockServers(std::filesystem::path root);

  const std::filesystem::path& Root() const { return root_; }

  // ---- Reading ----
  l10n::Result<Listing> ListWithProblems(const base::Context& ctx);
  l10n::Result<std::vector<mocks::Server>> List(const base::Context& ctx);
  // A server whose folder can't be used gives that failure.
  l10n::Result<mocks::Server> Get(const base::Context& ctx, const mocks::ServerID& id);

  // ---- Editing; each gives the server as read back from its folder ----

  // Creates the server or rewrites its manifest, keeping the stored description; a name with
  // another slug moves the folder.
  l10n::Result<mocks::Server> SaveServer(const base::Context& ctx, const mocks::ServerID& id,
                                         std::string_view name, int port);
  l10n::Result<mocks::Server> DescribeServer(const base::Context& ctx, const mocks::ServerID& id,
                                             std::string_view description);
  // Deletes the server folder with everything in it.
  l10n::Result<void> Delete(const base::Context& ctx, const mocks::ServerID& id);
  // A copy named "Copy of …" in a folder of its own, every endpoint with a fresh identifier.
  l10n::Result<mocks::Server> Duplicate(const base::Context& ctx, const mocks::ServerID& id,
                                        const mocks::ServerID& new_id, int port,
                                        const NewEndpointID& endpoint_ids);
  // Creates, rewrites or moves the endpoint's file (by its name and folder) and its body file.
  l10n::Result<mocks::Server> SaveEndpoint(const base::Context& ctx,
                                           const mocks::ServerID& server_id,
                                           const mocks::Endpoint& endpoint,
                                           const BodyChange& change = {});
  l10n::Result<mocks::Server> DeleteEndpoint(const base::Context& ctx,
                                             const mocks::ServerID& server_id,
                                             const mocks::ID& endpoint_id);

  // Endpoint folders: paths relative to the server folder with "/" between names; "" is the
  // server folder. EnsureFolder makes parent/slug of the name (an existing one is fine) and gives
  // its path.
  l10n::Result<std::string> EnsureFolder(const base::Context& ctx, const mocks::ServerID& id,
                                         std::string_view parent, std::string_view name);
  l10n::Result<mocks::Server> CreateFolder(const base::Context& ctx, const mocks::ServerID& id,
                                           std::string_view parent, std::string_view name);
  l10n::Result<mocks::Server> RenameFolder(const base::Context& ctx, const mocks::ServerID& id,
                                           std::string_view folder, std::string_view name);
  l10n::Result<mocks::Server> MoveFolder(const base::Context& ctx, const mocks::ServerID& id,
                                         std::string_view folder, std::string_view parent);
  l10n::Result<mocks::Server> DeleteFolder(const base::Context& ctx, const mocks::ServerID& id,
                                           std::string_view folder);

  // ---- Import ----

  // A new server from a tree of server files (a template, another server's folder): the tree is
  // put together in a hidden staging folder, every endpoint file gets a fresh identifier and the
  // manifest is written from the arguments; only a folder that reads as a valid server is moved
  // under its final name. A failure leaves nothing behind.
  l10n::Result<mocks::Server> ImportServer(const base::Context& ctx, const mocks::ServerID& id,
                                           std::string_view name, std::string_view description,
                                           int port, const SourceTree& tree,
                                           const NewEndpointID& endpoint_ids);

 private:
  using ServerDraft = detail::ServerDraft;
  using FoundServer = detail::FoundServer;
  using Scanned = detail::Scanned;

  InlineBodies Inline() { return {.rewrite = IsTrusted(), .stage = &stage_}; }

  // Reading (mock_servers.cpp).
  l10n::Result<ServerDraft> DraftLegacy(const std::filesystem::path& file);
  l10n::Result<Scanned> Scan();
  // The identifier of a server whose manifest doesn't read, as far as it can be told.
  std::string UnreadableID(const std::filesystem::path& manifest) const;
  std::optional<FoundServer> Known(const std::filesystem::path& folder);
  l10n::Result<FoundServer> Read(const std::filesystem::path& folder);
  l10n::Result<FoundServer> Find(const mocks::ServerID& id);
  l10n::Result<std::filesystem::path> Locate(const mocks::ServerID& id);
  l10n::Result<std::pair<std::filesystem::path, std::filesystem::path>> LocateEndpoint(
      const mocks::ServerID& server_id, const mocks::ID& endpoint_id);
  // Older one-file servers: all of them, or the one file. Gives what the conversions left out.
  std::vector<Problem> MigrateLegacy();
  // Gives the new server folder; `dropped` receives what the older file held and the folder
  // doesn't.
  l10n::Result<std::filesystem::path> MigrateLegacyServer(const std::filesystem::path& file,
                                                          std::vector<std::string>* dropped);
  // The same, then the older file goes; when it can't, the new folder goes instead. What was
  // left out becomes problems of the new server.json.
  l10n::Result<void> ConvertLegacy(const std::filesystem::path& file,
                                   std::vector<Problem>* problems = nullptr);
  // A server served from its older file becomes a folder when the user edits it.
  l10n::Result<FoundServer> Materialize(FoundServer found);

  // Editing (mock_server_edit.cpp).
  FolderTree EndpointFolders(const std::filesystem::path& folder) const;
  l10n::Result<mocks::Server> WithFolders(
      const mocks::ServerID& id,
      const std::function<l10n::Result<std::string>(const FolderTree&)>& operation);

  // Import (mock_server_import.cpp).
  l10n::Result<std::filesystem::path> PublishServer(const base::Context& ctx,
                                                    const std::filesystem::path& staging,
                                                    const SourceTree& tree,
                                                    const NewEndpointID& endpoint_ids,
                                                    const mocks::Server& server);

  std::filesystem::path root_;
  std::mutex mu_;
  Ledger servers_;
  Ledger endpoints_;
  // Servers whose manifest exists but can't be read, by the identifier they last had: a save
  // must not make a second server of one of them.
  std::map<std::string, std::filesystem::path> unreadable_;
  BodyStage stage_;
};

}  // namespace dravo::vault
