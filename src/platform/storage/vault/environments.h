#pragma once

// The API client's environments: one ".environment.json" file per environment, named by the
// slug of its name, directly in the workspace's "environments" folder (sub-folders are
// ignored). As with requests, identifiers live in the files: a ledger maps them to files and
// files that share one get derived identifiers, written into them only in a trusted workspace.
// Secret values are stored in the file like any other; the flag only hides them on screen.
//
// Locks: `writes_` serialises Save and Delete; `mu_` guards the ledger and is held during scans
// (after the folder was listed). A writer takes `mu_` only while it holds `writes_`.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/apiclient/environment.h"
#include "domain/archive/records.h"
#include "l10n/error.h"
#include "platform/storage/vault/identity.h"
#include "platform/storage/vault/problems.h"

namespace dravo::vault {

inline constexpr std::string_view kEnvironmentSuffix = ".environment.json";
// The area under which the front end shows this store's file problems.
inline constexpr std::string_view kEnvironmentsArea = "environments";

class Environments : public CopyRepair {
 public:
  struct Found {
    apiclient::Environment environment;
    std::filesystem::path path;
  };
  struct Listing {
    std::vector<apiclient::Environment> environments;  // normalised, by lower-cased name
    // Files that could not be used, left as they are; by path.
    std::vector<Problem> problems;
  };

  // `root` is the workspace's environments folder.
  explicit Environments(std::filesystem::path root);

  const std::filesystem::path& Root() const { return root_; }
  // Holds off every writer of the store, for a caller that writes its files itself.
  [[nodiscard]] std::unique_lock<std::mutex> HoldWrites() { return std::unique_lock(writes_); }

  // The folder is created when missing.
  l10n::Result<Listing> ListWithProblems(const base::Context& ctx);
  l10n::Result<std::vector<apiclient::Environment>> List(const base::Context& ctx);
  // Every usable file in listing order, without creating the folder; `problems` may be null.
  l10n::Result<std::vector<Found>> Scan(std::vector<Problem>* problems = nullptr);

  l10n::Result<apiclient::Environment> Get(const base::Context& ctx,
                                           const apiclient::EnvironmentID& id);
  // Creates or rewrites the file; a new name moves it to the first free file name for it.
  l10n::Result<apiclient::Environment> Save(const base::Context& ctx,
                                            const apiclient::Environment& environment);
  l10n::Result<void> Delete(const base::Context& ctx, const apiclient::EnvironmentID& id);
  l10n::Result<std::filesystem::path> Locate(const base::Context& ctx,
                                             const apiclient::EnvironmentID& id);
  // The file as an archive carries it: secret values emptied, their names in `secrets`.
  l10n::Result<archive::File> ArchiveFile(const base::Context& ctx,
                                          const apiclient::EnvironmentID& id);
  // The file that holds the identifier by the last scan, confirmed by reading it; never scans.
  std::optional<std::filesystem::path> Owner(const apiclient::EnvironmentID& id);

 private:
  std::filesystem::path root_;
  std::mutex mu_;
  std::mutex writes_;
  Ledger index_;
};

// The secret values of every environment of the store, in environment order; none when they
// cannot be read. What an exported page masks.
std::vector<std::string> EnvironmentSecrets(const base::Context& ctx, Environments& environments);

}  // namespace dravo::vault
