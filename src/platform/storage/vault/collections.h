#pragma once

// The API client's saved requests: one ".request.json" file per request, named by the slug of
// its name, in folders of any depth below the workspace's "collections" folder, beside the
// ".chain.json" files of request chains, which the tree lists too. Identifiers live inside the
// files, so hand copies, renames and merges keep working: a ledger maps identifiers to files
// and confirms each by reading it back, and files that share an identifier get derived ones
// (written into them only in a trusted workspace). Files whose name begins with "." are
// invisible at every depth, which hides the staging folders of imports.
//
// Locks: `writes_` serialises the writers for their whole run; `mu_` guards the ledgers and is
// held for whole scans. A writer takes `mu_` only while it holds `writes_`, never the other way.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/apiclient/request.h"
#include "domain/apiclient/tree.h"
#include "domain/archive/records.h"
#include "domain/chain/chain.h"
#include "l10n/error.h"
#include "platform/storage/vault/chain_node.h"
#include "platform/storage/vault/identity.h"
#include "platform/storage/vault/problems.h"
#include "platform/storage/vault/staging.h"
#include "platform/storage/vault/tree.h"

namespace dravo::vault {

inline constexpr std::string_view kRequestSuffix = ".request.json";
// The area under which the front end shows this store's file problems.
inline constexpr std::string_view kCollectionsArea = "collections";

class Collections : public CopyRepair {
 public:
  struct Listing {
    std::vector<apiclient::Node> tree;
    // Request files that could not be used, left as they are; by path.
    std::vector<Problem> problems;
  };

  // `root` is the workspace's collections folder.
  explicit Collections(std::filesystem::path root, ChainNodeReader chains = ReadChainNode);

  const std::filesystem::path& Root() const { return root_; }
  // Holds off every writer of the store, for a caller that writes its files itself.
  [[nodiscard]] std::unique_lock<std::mutex> HoldWrites() { return std::unique_lock(writes_); }

  // ---- Chains ----

  // The chain under the identifier asked for, normalised; a copy reads with its derived one.
  l10n::Result<chain::Chain> Chain(const base::Context& ctx, const chain::ID& id);
  // The folder of the chain's file relative to the root ("/" separators).
  l10n::Result<std::string> LocateChain(const base::Context& ctx, const chain::ID& id);
  l10n::Result<std::filesystem::path> LocateChainFile(const base::Context& ctx,
                                                      const chain::ID& id);
  // Normalised and validated first. A chain no file holds is created in `folder`; a known one
  // is rewritten where it is (its file renamed after a new name), whatever `folder` says.
  l10n::Result<chain::Chain> SaveChain(const base::Context& ctx, std::string_view folder,
                                       const chain::Chain& chain);
  l10n::Result<void> DeleteChain(const base::Context& ctx, const chain::ID& id);
  // Into `folder`, created when missing; the file's bytes stay as they are.
  l10n::Result<void> MoveChain(const base::Context& ctx, const chain::ID& id,
                               std::string_view folder);
  void RememberChain(const std::string& id, const std::filesystem::path& path);

  // The folder is created when missing. Folders first, then requests and chains, each by their
  // lower-cased names.
  l10n::Result<Listing> TreeWithProblems(const base::Context& ctx);
  l10n::Result<std::vector<apiclient::Node>> Tree(const base::Context& ctx);
  // The same without creating anything: a missing folder is an empty tree.
  l10n::Result<Listing> Scan();
  // Files of the collection changed from outside: the next lookup of an unknown identifier
  // scans again instead of trusting the index.
  void MarkStale();

  // The request under the identifier asked for, even while its file still holds the identifier
  // it was copied with.
  l10n::Result<apiclient::Request> Get(const base::Context& ctx, const apiclient::RequestID& id);
  // The folder of the request's file relative to the root ("/" separators).
  l10n::Result<std::string> Locate(const base::Context& ctx, const apiclient::RequestID& id);
  l10n::Result<std::filesystem::path> LocateFile(const base::Context& ctx,
                                                 const apiclient::RequestID& id);

  // A request no file holds is created in `folder`; a known one is rewritten where it is (its
  // file renamed after a new name), whatever `folder` says.
  l10n::Result<apiclient::Request> Save(const base::Context& ctx, std::string_view folder,
                                        const apiclient::Request& request);
  l10n::Result<void> Delete(const base::Context& ctx, const apiclient::RequestID& id);
  // Into `folder`, created when missing; the file's bytes stay as they are.
  l10n::Result<void> Move(const base::Context& ctx, const apiclient::RequestID& id,
                          std::string_view folder);

  l10n::Result<std::string> CreateFolder(const base::Context& ctx, std::string_view parent,
                                         std::string_view name);
  l10n::Result<std::string> EnsureFolder(std::string_view parent, std::string_view name);
  l10n::Result<std::string> RenameFolder(const base::Context& ctx, std::string_view folder,
                                         std::string_view name);
  l10n::Result<void> DeleteFolder(const base::Context& ctx, std::string_view folder);

  // Writes a whole imported tree as one new folder at the top of the root, all or nothing:
  // every check runs before anything is written, the files go into a hidden staging folder,
  // which is renamed into place. Gives the new folder's path relative to the root. Requests
  // need unique identifiers; a cancelled context stops before the next file and before the
  // rename, and leaves nothing behind.
  l10n::Result<std::string> ImportFolder(const base::Context& ctx, std::string_view name,
                                         const std::vector<apiclient::FolderDraft>& folders,
                                         const std::vector<apiclient::Request>& requests);
  // The folder name an import of that name would get now.
  l10n::Result<std::string> ImportFolderName(std::string_view name);

  // The request's or chain's file as an archive carries it, named as the store reads it.
  l10n::Result<archive::File> ArchiveRequest(const base::Context& ctx,
                                             const apiclient::RequestID& id);
  l10n::Result<archive::File> ArchiveChain(const base::Context& ctx, const chain::ID& id);
  // The file that holds the identifier by the last scan, confirmed by reading it; never scans.
  std::optional<std::filesystem::path> RequestOwner(const apiclient::RequestID& id);
  std::optional<std::filesystem::path> ChainOwner(const chain::ID& id);

 private:
  struct StagedRequest {
    std::string id;
    std::filesystem::path path;  // relative to the staging folder
  };

  l10n::Result<Listing> ScanLocked();
  l10n::Result<std::vector<apiclient::Node>> ReadFolder(const std::filesystem::path& folder,
                                                        Resolver& requests, Resolver& chains,
                                                        std::vector<Problem>& problems);
  l10n::Result<void> MakeRoot();
  // Writes one file; the shared steps of requests and chains take it.
  using FileWriter = std::function<l10n::Result<void>(const std::filesystem::path&)>;
  // A new file named after `name` in `folder`.
  l10n::Result<std::filesystem::path> CreateFile(std::string_view folder, std::string_view name,
                                                 std::string_view suffix, const FileWriter& write);
  // The file at `current` rewritten, renamed first when `name` asks for another name.
  l10n::Result<std::filesystem::path> UpdateFile(const std::filesystem::path& current,
                                                 std::string_view name, std::string_view suffix,
                                                 const FileWriter& write,
                                                 std::string_view delete_previous_key);
  // The file at `path` moved into `folder` under the first free name after `name`.
  l10n::Result<std::filesystem::path> MoveFile(const std::filesystem::path& path,
                                               std::string_view folder, std::string_view name,
                                               std::string_view suffix, std::string_view move_key);
  void Remember(const std::string& id, const std::filesystem::path& path);
  void ForgetIndex();
  FolderTree Folders() const;

  l10n::Result<std::filesystem::path> PublishImport(
      const base::Context& ctx, const std::filesystem::path& staging, std::string_view name,
      const std::vector<apiclient::FolderDraft>& folders,
      const std::vector<apiclient::Request>& requests);
  static l10n::Result<void> WriteFolder(const base::Context& ctx,
                                        const std::filesystem::path& staging,
                                        const std::filesystem::path& folder,
                                        std::vector<StagedRequest>& staged,
                                        const std::vector<apiclient::FolderDraft>& folders,
                                        const std::vector<apiclient::Request>& requests);

  std::filesystem::path root_;
  ChainNodeReader read_chain_;
  std::mutex mu_;
  std::mutex writes_;
  Ledger index_;
  Ledger chains_;
};

}  // namespace dravo::vault
