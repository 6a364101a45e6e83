#pragma once

// Where everything lives inside a workspace folder: visible content folders for what the user
// shares, and one hidden service folder ".varnholt" for what belongs to the program alone.

#include <filesystem>
#include <string_view>

#include "l10n/error.h"

namespace dravo::vault {

// A service folder or file replaced by a symbolic link or an entry of the wrong kind.
extern const l10n::Error kSymlinkWhereService;
extern const l10n::Error kOpenElsewhere;

inline constexpr std::string_view kMetaDir = ".varnholt";
// Version control keeps the manifest and this file, nothing else of the service folder.
inline constexpr std::string_view kIgnoreRules = "*\n!.gitignore\n!workspace.json\n";

class Layout {
 public:
  // The lexically cleaned folder.
  explicit Layout(std::string_view folder);

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path MetaDir() const { return root_ / kMetaDir; }
  std::filesystem::path Manifest() const { return MetaDir() / "workspace.json"; }
  // Its companions are the same path followed by "-wal" and "-shm".
  std::filesystem::path Database() const { return MetaDir() / "workspace.db"; }
  std::filesystem::path Lock() const { return MetaDir() / "workspace.lock"; }
  std::filesystem::path Bodies() const { return MetaDir() / "bodies"; }
  std::filesystem::path IgnoreFile() const { return MetaDir() / ".gitignore"; }
  // Read once, from workspaces of earlier versions.
  std::filesystem::path LocalState() const { return MetaDir() / "local.json"; }
  std::filesystem::path Breakpoints() const { return MetaDir() / "breakpoints.json"; }
  std::filesystem::path Collections() const { return root_ / "collections"; }
  std::filesystem::path Environments() const { return root_ / "environments"; }
  std::filesystem::path Notes() const { return root_ / "notes"; }
  std::filesystem::path Mocks() const { return root_ / "mocks"; }
  std::filesystem::path Cases() const { return root_ / "cases"; }
  std::filesystem::path MockServers() const { return root_ / "mock-servers"; }
  std::filesystem::path Chaos() const { return root_ / "chaos"; }
  std::filesystem::path Monitors() const { return root_ / "monitors"; }
  std::filesystem::path Uptime() const { return Monitors() / "uptime"; }
  std::filesystem::path CertChecks() const { return Monitors() / "cert-checks"; }

 private:
  std::filesystem::path root_;
};

inline Layout LayoutOf(std::string_view folder) { return Layout(folder); }

// Refuses a workspace whose service folders or files are symbolic links or of the wrong kind;
// the error names the entry relative to the workspace.
l10n::Result<void> CheckLayout(std::string_view folder);
// Whether the folder holds a manifest (links followed).
bool IsWorkspace(std::string_view folder);
// A missing folder, or one holding nothing but ".DS_Store", is empty.
l10n::Result<bool> IsEmptyDirectory(const std::filesystem::path& folder);

namespace detail {
// The symbolic-link-where error naming the entry: "… (relative/path)".
l10n::Error ServiceEntryRefused(const Layout& layout, const std::filesystem::path& entry);
}  // namespace detail

}  // namespace dravo::vault
