#pragma once

// The notes store over the workspace's "notes" folder. Every path it is given is resolved inside
// that folder: ".." segments, absolute paths and symbolic links on the way are refused, and
// nothing outside the folder is read, written or listed. Writers of note files (create, ensure,
// save, rename, move) are serialised by one mutex; readers see a file before or after an atomic
// replacement, never in between.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "domain/notes/notes.h"
#include "l10n/error.h"
#include "platform/storage/vault/tree.h"

namespace dravo::vault {

class Notes final : public notes::Store {
 public:
  explicit Notes(std::filesystem::path root);

  const std::filesystem::path& Root() const { return root_; }

  l10n::Result<notes::Note> Create(const base::Context& ctx, std::string_view folder,
                                   std::string_view name) override;
  l10n::Result<std::string> CreateFolder(const base::Context& ctx, std::string_view parent,
                                         std::string_view name) override;
  l10n::Result<void> Delete(const base::Context& ctx, std::string_view path) override;
  l10n::Result<void> DeleteFolder(const base::Context& ctx, std::string_view folder) override;
  l10n::Result<notes::Ensured> Ensure(const base::Context& ctx, std::string_view folder,
                                      std::string_view name, std::string_view content) override;
  l10n::Result<notes::Note> Move(const base::Context& ctx, std::string_view path,
                                 std::string_view folder) override;
  l10n::Result<notes::Note> Read(const base::Context& ctx, std::string_view path) override;
  l10n::Result<notes::Note> Rename(const base::Context& ctx, std::string_view path,
                                   std::string_view name) override;
  l10n::Result<std::string> RenameFolder(const base::Context& ctx, std::string_view folder,
                                         std::string_view name) override;
  l10n::Result<notes::Note> Save(const base::Context& ctx, std::string_view path,
                                 std::string_view content, std::string_view revision) override;
  l10n::Result<std::vector<notes::SearchResult>> Search(const base::Context& ctx,
                                                        std::string_view query, int limit) override;
  l10n::Result<std::vector<notes::Node>> Tree(const base::Context& ctx) override;

 private:
  // A folder inside the notes folder (it need not exist).
  l10n::Result<std::filesystem::path> FolderPath(std::string_view folder) const;
  // A note file inside the notes folder (it need not exist).
  l10n::Result<std::filesystem::path> NotePath(std::string_view path) const;
  // A note file that exists as a regular file.
  l10n::Result<std::filesystem::path> ExistingNote(std::string_view path) const;
  l10n::Result<notes::Note> ReadAt(const std::filesystem::path& file) const;
  notes::Note NoteOf(const std::filesystem::path& file, std::string content) const;
  l10n::Result<notes::Note> Relocate(const std::filesystem::path& from,
                                     const std::filesystem::path& to);

  std::filesystem::path root_;
  FolderTree folders_;
  std::mutex mu_;
};

// A folder path for notes made by the program: empty, blank and "." segments dropped, every
// other segment made a safe name. A path with a ".." segment comes back unchanged, so that
// resolving it fails.
std::string SafeFolderPath(std::string_view folder);

}  // namespace dravo::vault
