#include "platform/storage/vault/layout.h"

#include "domain/workspace/workspace.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/files.h"

namespace dravo::vault {

const Error kSymlinkWhereService =
    Error::Sentinel("platform.vault.error.workspace-symbolic-link-where-dravo");
const Error kOpenElsewhere = Error::Sentinel("platform.vault.error.workspace-open-elsewhere");

namespace {

struct RefusedEntry {
  std::string relative;
};

}  // namespace

Layout::Layout(std::string_view folder) : root_(base::CleanPath(folder)) {}

namespace detail {

Error ServiceEntryRefused(const Layout& layout, const fs::path& entry) {
  return Error::WithDetail<RefusedEntry>(
      RefusedEntry{RelativeTo(layout.Root(), entry)},
      [](const RefusedEntry& r) {
        return kSymlinkWhereService.Message() + " (" + r.relative + ")";
      },
      &kSymlinkWhereService);
}

}  // namespace detail

Result<void> CheckLayout(std::string_view folder) {
  Layout layout(folder);
  const fs::path folders[] = {layout.MetaDir(),      layout.Bodies(),      layout.Collections(),
                              layout.Environments(), layout.Notes(),       layout.Mocks(),
                              layout.Cases(),        layout.MockServers(), layout.Monitors(),
                              layout.Uptime(),       layout.CertChecks(),  layout.Chaos()};
  for (const auto& dir : folders) {
    if (!safefs::CheckDir(dir)) return std::unexpected(detail::ServiceEntryRefused(layout, dir));
  }
  fs::path database = layout.Database();
  const fs::path files[] = {layout.Manifest(),
                            database,
                            database.string() + "-wal",
                            database.string() + "-shm",
                            layout.LocalState(),
                            layout.Breakpoints(),
                            layout.Lock(),
                            layout.IgnoreFile()};
  for (const auto& file : files) {
    if (!safefs::CheckFile(file)) return std::unexpected(detail::ServiceEntryRefused(layout, file));
  }
  return {};
}

bool IsWorkspace(std::string_view folder) {
  auto info = safefs::Stat(Layout(folder).Manifest());
  return info && info->IsRegular();
}

Result<bool> IsEmptyDirectory(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return true;
    return std::unexpected(Error::Wrap(Error::Os("open", folder.string(), ec.value()),
                                       "platform.vault.error.read-folder-2",
                                       {{"path", folder.string()}}));
  }
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() != ".DS_Store") return false;
  }
  if (ec) {
    return std::unexpected(Error::Wrap(Error::Os("readdir", folder.string(), ec.value()),
                                       "platform.vault.error.read-folder-2",
                                       {{"path", folder.string()}}));
  }
  return true;
}

}  // namespace dravo::vault
