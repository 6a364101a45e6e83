#pragma once

// The certificate sets of a workspace: one ".certs.json" file per set in folders of any depth
// below "monitors/cert-checks", so that a team shares them through version control. The file's
// name follows the set's name; the set is known by the "id" inside it, which a ledger maps to
// its file and confirms by reading it back. Files that share an identifier (a set copied by
// hand) get derived ones, written into them only in a trusted workspace. Hidden files and
// folders and files that cannot be read are left out of every listing. Making the store touches
// no file, and a missing folder lists as empty.
//
// Locks: `writes_` serialises the writers for their whole run; `mu_` guards the ledger and is
// held for whole scans. A writer takes `mu_` only while it holds `writes_`, never the other way.
// Readers take no `writes_`: the atomic replacement of files shows them old or new content.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/archive/records.h"
#include "domain/certcheck/set.h"
#include "l10n/error.h"
#include "platform/storage/vault/identity.h"

namespace dravo::vault {

inline constexpr std::string_view kCertSetSuffix = ".certs.json";

// A set as the store gives and takes it. `folder` (relative to the root, "/" separators, empty
// at the top) and `revision` (of the file's bytes as last read or written) are never written.
struct CertSetEntry : certcheck::Set {
  std::string folder;
  std::string revision;
};

class CertSets : public CopyRepair {
 public:
  struct Listing {
    std::vector<certcheck::Node> tree;  // folders, then sets, each by lower-cased name
    std::vector<CertSetEntry> entries;  // in walk order: a sub-folder's sets at its place
  };

  // `workspace` is the workspace folder.
  explicit CertSets(const std::filesystem::path& workspace);

  const std::filesystem::path& Root() const { return root_; }
  // Holds off every writer of the store, for a caller that writes its files itself.
  [[nodiscard]] std::unique_lock<std::mutex> HoldWrites() { return std::unique_lock(writes_); }

  l10n::Result<std::vector<certcheck::Node>> Tree(const base::Context& ctx);
  l10n::Result<std::vector<CertSetEntry>> List(const base::Context& ctx);
  // Both from one walk, with the identifiers of copies settled.
  l10n::Result<Listing> Scan();

  // The set under the identifier asked for, even while its file still holds the identifier it
  // was copied with.
  l10n::Result<CertSetEntry> Get(const base::Context& ctx, const certcheck::SetID& id);
  // A set no file holds is created in `folder`; a known one is rewritten where it is (its file
  // renamed after a new name), whatever `folder` says. Refuses a file changed since the entry's
  // revision, unless it already holds what would be written.
  l10n::Result<CertSetEntry> Save(const base::Context& ctx, std::string_view folder,
                                  const CertSetEntry& entry);
  // As Save, without the revision test.
  l10n::Result<CertSetEntry> Overwrite(const base::Context& ctx, std::string_view folder,
                                       const CertSetEntry& entry);
  l10n::Result<void> Delete(const base::Context& ctx, const certcheck::SetID& id);
  // Into `folder`, created when missing, under the file's current name; its bytes stay as they
  // are.
  l10n::Result<void> Move(const base::Context& ctx, const certcheck::SetID& id,
                          std::string_view folder);

  l10n::Result<std::string> CreateFolder(const base::Context& ctx, std::string_view parent,
                                         std::string_view name);
  l10n::Result<std::string> RenameFolder(const base::Context& ctx, std::string_view folder,
                                         std::string_view name);
  l10n::Result<std::string> MoveFolder(const base::Context& ctx, std::string_view folder,
                                       std::string_view target);
  l10n::Result<void> DeleteFolder(const base::Context& ctx, std::string_view folder);

  // The set's file as an archive carries it, named as the store reads it.
  l10n::Result<archive::File> ArchiveFile(const base::Context& ctx, const certcheck::SetID& id);
  // The file that holds the identifier by the last scan, confirmed by reading it; never scans.
  std::optional<std::filesystem::path> Owner(const certcheck::SetID& id);

 private:
  struct Walk;

  l10n::Result<Listing> ScanLocked();
  l10n::Result<std::vector<certcheck::Node>> ReadFolder(const std::filesystem::path& folder,
                                                        Walk& walk);
  l10n::Result<std::filesystem::path> Locate(const certcheck::SetID& id);
  l10n::Result<CertSetEntry> SaveChecked(std::string_view folder, const CertSetEntry& entry,
                                         bool check_revision);
  l10n::Result<CertSetEntry> Create(std::string_view folder, CertSetEntry entry);
  l10n::Result<CertSetEntry> Update(const std::filesystem::path& current, CertSetEntry entry);
  void Remember(const std::string& id, const std::filesystem::path& path);
  void ForgetIndex();

  std::filesystem::path root_;
  std::mutex mu_;
  std::mutex writes_;
  Ledger index_;
};

}  // namespace dravo::vault
