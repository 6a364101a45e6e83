/*
 * Stores one Pending record as a JSON file through safefs and checks a record against an
 * installation. Reading has three outcomes: no value when there is no file, an error for an
 * unreadable or incomplete one, and otherwise a record that names its new version, installation
 * and backup. Writing makes no such check on the record.
 */
#include "platform/updater/pending.h"

#include <unistd.h>

#include <cerrno>

#include "platform/safefs/safefs.h"

namespace dravo::updater {

namespace {
constexpr std::int64_t kRecordLimit = 64 * 1024;
}  // namespace

// The kind is not stored in the record but worked out from the path at each call.
Installation Pending::Target() const {
  return Installation{.path = installation, .kind = KindFor(installation)};
}

// Paths are compared by their elements, not on disk, so a trailing "/" alone makes two paths
// differ.
bool Pending::Names(const Installation& program) const {
  return std::filesystem::path(installation) == program.path &&
         std::filesystem::path(backup) == program.Sibling("previous");
}

l10n::Result<std::optional<Pending>> ReadPending(const std::filesystem::path& path) {
  auto text = safefs::ReadFile(path, kRecordLimit);
  if (!text) {
    if (l10n::IsNotExist(text.error())) return std::nullopt;
    return std::unexpected(
        l10n::Error::Wrap(text.error(), "platform.updater.error.read-update-install-record"));
  }
  Pending record;
  // `from` and `installed_at` may be missing in substance; only the fields tested here make a
  // record unusable.
  if (!base::json::Unmarshal(*text, record) || record.to.empty() || record.installation.empty() ||
      record.backup.empty() || record.launches < 0) {
    return std::unexpected(l10n::Error::New("platform.updater.error.parse-update-install-record"));
  }
  return record;
}

l10n::Result<void> WritePending(const std::filesystem::path& path, const Pending& record) {
  if (auto made = safefs::MakeFolders(path.parent_path(), 0700); !made) return made;
  auto text = base::json::MarshalIndent(record);
  if (!text) {
    return std::unexpected(l10n::Error::Wrap(l10n::Error::Plain(text.error().message),
                                             "platform.updater.error.write-update-install-record"));
  }
  if (auto written = safefs::WriteFile(path, *text, 0600); !written) {
    return std::unexpected(
        l10n::Error::Wrap(written.error(), "platform.updater.error.write-update-install-record"));
  }
  return {};
}

l10n::Result<void> RemovePending(const std::filesystem::path& path) {
  // A file that is already gone counts as removed, so a second call succeeds too.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(l10n::Error::Os("remove", path.string(), errno));
  return {};
}

}  // namespace dravo::updater
