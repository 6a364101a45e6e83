#include "platform/storage/vault/staging.h"

#include <sys/stat.h>

#include <cerrno>

#include "domain/traffic/id.h"
#include "platform/storage/vault/files.h"

namespace dravo::vault {

Result<fs::path> MakeStagingFolder(const fs::path& root, std::string_view prefix) {
  fs::path folder = root / (std::string(prefix) + traffic::NewID().String());
  if (::mkdir(folder.c_str(), kDirMode) != 0) {
    return std::unexpected(Error::Os("mkdir", folder.string(), errno));
  }
  return folder;
}

Error RemoveAfterFailure(const fs::path& folder, Error cause) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (!ec) return cause;
  return Error::Join({std::move(cause), Error::Os("remove", folder.string(), ec.value())});
}

}  // namespace dravo::vault
