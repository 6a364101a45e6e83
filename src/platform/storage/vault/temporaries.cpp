#include "platform/storage/vault/temporaries.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/safefs/safefs.h"
#include "platform/safefs/temporary_names.h"

namespace dravo::vault {

namespace fs = std::filesystem;

namespace {

bool Stale(const fs::path& path, base::Time now) {
  auto info = safefs::Lstat(path);
  return info && info->IsRegular() && info->modified <= now - kTemporaryGrace;
}

int SweepFolder(const fs::path& folder, bool below, base::Time now) {
  int removed = 0;
  // A store folder that is a link leads outside the workspace.
  if (auto info = safefs::Lstat(folder); !info || !info->IsDir()) return 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) {
      if (!below || name.starts_with('.')) it.disable_recursion_pending();
      continue;
    }
    if (safefs::IsTemporaryName(name) && Stale(it->path(), now) &&
        ::unlink(it->path().c_str()) == 0) {
      ++removed;
    }
  }
  return removed;
}

}  // namespace

int SweepStaleTemporaries(const Layout& layout, base::Time now) {
  int removed = SweepFolder(layout.MetaDir(), false, now);
  for (const fs::path& store :
       {layout.Collections(), layout.Environments(), layout.Notes(), layout.Mocks(), layout.Cases(),
        layout.MockServers(), layout.Chaos(), layout.Monitors()}) {
    removed += SweepFolder(store, true, now);
  }
  return removed;
}

int SweepStaleTemporariesIn(const fs::path& folder, base::Time now) {
  return SweepFolder(folder, true, now);
}

}  // namespace dravo::vault
