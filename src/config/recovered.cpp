/*
 * Gives the configuration stores two file operations: moving a damaged file aside with an error
 * that explains it, and writing a file that only its owner can open. Failures from safefs are
 * wrapped in localised errors, with the original kept as the cause.
 */
#include "config/recovered.h"

#include "l10n/lang.h"
#include "platform/safefs/safefs.h"

namespace dravo::config::detail {

using l10n::Error;

Error SetAside(const std::filesystem::path& path, const Error& cause) {
  auto moved = safefs::SetAside(path);
  if (!moved) {
    // There is no backup to name here, so both errors are joined without a RecoveredError; a
    // caller tells the two outcomes apart by looking for one.
    return Error::Wrap(Error::Join({cause, moved.error()}),
                       "config.error.file-damaged-could-not-moved", {{"path", path.string()}});
  }
  std::string backup = moved->string();
  return Error::WithDetail<RecoveredError>(
      RecoveredError{path.string(), backup, cause},
      [](const RecoveredError& r) {
        return l10n::T("config.file-damaged-moved-default-values",
                       {{"path", r.path}, {"error", r.cause.Message()}, {"backup", r.backup}});
      },
      &cause);
}

l10n::Result<void> WritePrivate(const std::filesystem::path& path, std::string_view bytes) {
  // The folder comes first: on a first start it doesn't exist, and the file could not be created
  // in it.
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
