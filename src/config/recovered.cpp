#include "config/recovered.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "l10n/lang.h"
#include "platform/safefs/safefs.h"

namespace dravo::config::detail {

using l10n::Error;

Error SetAside(const std::filesystem::path& path, const Error& cause) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  std::string backup = path.string() + ".bad-" + std::to_string(seconds);
  if (std::rename(path.c_str(), backup.c_str()) != 0) {
    Error failure = Error::Os("rename", path.string() + " " + backup, errno);
    return Error::Wrap(Error::Join({cause, failure}), "config.error.file-damaged-could-not-moved",
                       {{"path", path.string()}});
  }
  return Error::WithDetail<RecoveredError>(
      RecoveredError{path.string(), backup, cause},
      [](const RecoveredError& r) {
        return l10n::T("config.file-damaged-moved-default-values",
                       {{"path", r.path}, {"error", r.cause.Message()}, {"backup", r.backup}});
      },
      &cause);
}

l10n::Result<void> WritePrivate(const std::filesystem::path& path, std::string_view bytes) {
  if (auto r = safefs::MakeFolders(path.parent_path(), 0700); !r) {
    return std::unexpected(Error::Wrap(r.error(), "config.error.create-settings-folder"));
  }
  if (auto r = safefs::WritePrivateFile(path, bytes, 0600); !r) {
    return std::unexpected(
        Error::Wrap(r.error(), "config.error.write", {{"file", path.filename().string()}}));
  }
  return {};
}

}  // namespace dravo::config::detail
