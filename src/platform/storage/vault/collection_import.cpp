// Imports into the collections: a whole tree checked first, written into a hidden staging
// folder, then renamed into place, so that a scan sees either no folder or the complete one.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include "base/time.h"
#include "domain/apiclient/errors.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/staging.h"

namespace dravo::vault {

namespace {

using apiclient::FolderDraft;
using apiclient::Request;

// The tree as it will be written: every request normalised and checked.
struct Prepared {
  // Names stay as given here; WriteFolder turns them into slugs, so an empty or repeated name is
  // no error.
  std::vector<FolderDraft> folders;
  std::vector<Request> requests;
};

// Stops at the first bad request and returns its error. The set belongs to the whole import, so an
// id used in two different folders is refused just like one used twice in the same folder.
Result<std::vector<Request>> PrepareRequests(const std::vector<Request>& requests,
                                             std::set<std::string>& seen) {
  std::vector<Request> out;
  out.reserve(requests.size());
  for (const Request& given : requests) {
    // The checks run on the normalised copy because that is what gets written.
    Request request = apiclient::Normalize(given);
    if (auto valid = apiclient::Validate(request); !valid) {
      return std::unexpected(
          Error::Wrap(valid.error(), "platform.vault.error.request", {{"name", request.name}}));
    }
    if (request.id.empty()) {
      return std::unexpected(
          Error::New("platform.vault.error.request-no-id", {{"name", request.name}}));
    }
    // insert reports false when the id is already there. Requests are indexed by id after
    // publishing, so two files under one id would compete for the same entry.
    if (!seen.insert(request.id.String()).second) {
      return std::unexpected(
          Error::Wrap(Error::Plain(request.id.String()),
                      "platform.vault.error.imported-folder-repeated-request-id"));
    }
    out.push_back(std::move(request));
  }
  return out;
}

// Depth first, a folder's requests before its sub-folders; folder names are not checked.
Result<Prepared> PrepareFolder(const std::vector<FolderDraft>& folders,
                               const std::vector<Request>& requests, std::set<std::string>& seen) {
  Prepared prepared;
  auto own = PrepareRequests(requests, seen);
  if (!own) return std::unexpected(own.error());
  prepared.requests = std::move(*own);
  for (const FolderDraft& folder : folders) {
    // Passes the same set down, which makes the id check span all levels.
    auto inner = PrepareFolder(folder.folders, folder.requests, seen);
    if (!inner) return std::unexpected(inner.error());
    prepared.folders.push_back(FolderDraft{.name = folder.name,
                                           .folders = std::move(inner->folders),
                                           .requests = std::move(inner->requests)});
  }
  return prepared;
}

}  // namespace

// Writes one level, then calls itself for each sub-folder. The path in folder is relative to
// staging and empty at the top, so the paths collected in staged stay valid once the staging
// folder is renamed.
Result<void> Collections::WriteFolder(const base::Context& ctx, const fs::path& staging,
                                      const fs::path& folder, std::vector<StagedRequest>& staged,
                                      const std::vector<FolderDraft>& folders,
                                      const std::vector<Request>& requests) {
  const fs::path dir = staging / folder;
  for (const Request& request : requests) {
    // Checked before every request file, so a cancelled import stops after at most the file being
    // written.
    if (ctx.Done()) return std::unexpected(ContextError(ctx));
    // Each file is written before the next name is chosen, which is how a second "List" finds the
    // first and becomes "List 2".
    auto path = UniquePath(dir, Slugify(request.name), kRequestSuffix);
    if (!path) return std::unexpected(path.error());
    if (auto r = WriteNewJSON(*path, request); !r) return std::unexpected(r.error());
    staged.push_back({request.id.String(), folder / path->filename()});
  }
  for (const FolderDraft& sub : folders) {
    auto path = UniquePath(dir, Slugify(sub.name), "");
    if (!path) return std::unexpected(path.error());
    // Creates a single level; the parent exists already, as it is either the staging folder or one
    // made by the calling level.
    if (::mkdir(path->c_str(), kDirMode) != 0) {
      return std::unexpected(Error::Wrap(Error::Os("mkdir", path->string(), errno),
                                         "platform.vault.error.create-folder-2",
                                         {{"name", sub.name}}));
    }
    auto r =
        WriteFolder(ctx, staging, folder / path->filename(), staged, sub.folders, sub.requests);
    if (!r) return r;
  }
  return {};
}

// Writes the files without holding mu_, then takes it just for choosing the name, renaming and
// indexing. The caller holds writes_, so the lock order is writes_ before mu_. Every failure
// returns before the rename has succeeded, so the staging folder is then still at its old path.
Result<fs::path> Collections::PublishImport(const base::Context& ctx, const fs::path& staging,
                                            std::string_view name,
                                            const std::vector<FolderDraft>& folders,
                                            const std::vector<Request>& requests) {
  std::vector<StagedRequest> staged;
  if (auto r = WriteFolder(ctx, staging, {}, staged, folders, requests); !r) {
    return std::unexpected(r.error());
  }
  // The last point at which a cancellation counts; past the rename the import is complete.
  if (ctx.Done()) return std::unexpected(ContextError(ctx));
  std::lock_guard lock(mu_);
  // The final name is chosen only now, under the lock, and can differ from the one
  // ImportFolderName gave earlier.
  auto target = UniquePath(root_, Slugify(name), "");
  if (!target) return std::unexpected(target.error());
  // Both paths lie directly under root_, so the whole tree appears under its final name in one
  // step.
  if (std::rename(staging.c_str(), target->c_str()) != 0) {
    return std::unexpected(Error::Wrap(Error::Os("rename", staging.string(), errno),
                                       "platform.vault.error.move-imported-folder"));
  }
  // Indexed only after the rename, since the final folder isn't known before. For a target a-b,
  // the staged path Pets/a.request.json is remembered as a-b/Pets/a.request.json under the root.
  for (const StagedRequest& request : staged) {
    index_.Remember(request.id, *target / request.path);
  }
  return target;
}

// Checks the name and the whole tree before MakeRoot, so a refused import doesn't even create the
// root folder. Holds writes_ to the end, and returns the published folder's path relative to the
// root.
Result<std::string> Collections::ImportFolder(const base::Context& ctx, std::string_view name,
                                              const std::vector<FolderDraft>& folders,
                                              const std::vector<Request>& requests) {
  std::lock_guard writes(writes_);
  if (auto r = apiclient::ValidateName(name); !r) return std::unexpected(r.error());
  std::set<std::string> seen;
  auto prepared = PrepareFolder(folders, requests, seen);
  if (!prepared) return std::unexpected(prepared.error());
  if (auto r = MakeRoot(); !r) return std::unexpected(r.error());
  if (auto r = safefs::CheckDir(root_); !r) return std::unexpected(r.error());
  // Clears staging folders left behind by earlier imports, matched by prefix and judged by age
  // against the current time.
  SweepStaleImports(root_, base::Now(), {std::string(kImportPrefix)});
  auto staging = MakeStagingFolder(root_, kImportPrefix);
  if (!staging) {
    return std::unexpected(
        Error::Wrap(staging.error(), "platform.vault.error.create-temporary-import-folder"));
  }
  auto published = PublishImport(ctx, *staging, name, prepared->folders, prepared->requests);
  // From here a staging folder exists, so any failure has to remove it as well as return the
  // error.
  if (!published) return std::unexpected(RemoveAfterFailure(*staging, published.error()));
  return RelativeTo(root_, *published);
}

// Tells which folder name an import would get now, numbering included. Nothing is reserved:
// another import or a new folder of that name in between changes the result.
Result<std::string> Collections::ImportFolderName(std::string_view name) {
  if (auto r = apiclient::ValidateName(name); !r) return std::unexpected(r.error());
  std::lock_guard lock(mu_);
  auto target = UniquePath(root_, Slugify(name), "");
  if (!target) return std::unexpected(target.error());
  return target->filename().string();
}

}  // namespace dravo::vault
