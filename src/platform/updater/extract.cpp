#include "platform/updater/extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/scope_guard.h"
#include "platform/safefs/safefs.h"
#include "platform/updater/errors.h"

namespace dravo::updater {

namespace {

using l10n::Error;

// Lexical cleaning of a "/"-separated relative name; ".." steps that climb above the start stay.
std::string Clean(std::string_view name) {
  std::vector<std::string_view> steps;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t slash = name.find('/', at);
    if (slash == std::string_view::npos) slash = name.size();
    std::string_view step = name.substr(at, slash - at);
    if (step == "..") {
      if (!steps.empty() && steps.back() != "..") {
        steps.pop_back();
      } else {
        steps.push_back(step);
      }
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    at = slash + 1;
  }
  std::string out;
  for (std::string_view step : steps) {
    if (!out.empty()) out.push_back('/');
    out.append(step);
  }
  return out.empty() ? "." : out;
}

Error LibraryError(archive* a) {
  const char* text = archive_error_string(a);
  return Error::Plain(text != nullptr ? text : "unknown archive error");
}

l10n::Result<void> WriteEntry(archive* a, const std::filesystem::path& path, mode_t mode) {
  if (auto made = safefs::MakeFolders(path.parent_path(), 0755); !made)
    return std::unexpected(made.error());
  const mode_t bits = (mode & 0777) | 0600;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, bits);
  if (fd < 0) return std::unexpected(Error::Os("open", path.string(), errno));
  safefs::File file(fd, path);
  if (::fchmod(fd, bits) != 0) return std::unexpected(Error::Os("chmod", path.string(), errno));
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0)
      return std::unexpected(
          Error::Wrap(LibraryError(a), "platform.updater.error.read-build-archive"));
    if (auto written = file.Write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        !written)
      return std::unexpected(written.error());
  }
  return file.Close();
}

l10n::Result<void> MakeLink(const std::filesystem::path& folder, std::string_view name,
                            const std::filesystem::path& path, std::string_view target) {
  if (target.empty() || target.front() == '/') return std::unexpected(kPathsOutside);
  const auto slash = name.rfind('/');
  const std::string own_folder(slash == std::string_view::npos ? "" : name.substr(0, slash + 1));
  if (auto inside = SafeJoin(folder, own_folder + std::string(target)); !inside)
    return std::unexpected(inside.error());
  if (auto made = safefs::MakeFolders(path.parent_path(), 0755); !made)
    return std::unexpected(made.error());
  if (::symlink(std::string(target).c_str(), path.c_str()) != 0)
    return std::unexpected(Error::Os("symlink", path.string(), errno));
  return {};
}

}  // namespace

l10n::Result<std::filesystem::path> SafeJoin(const std::filesystem::path& folder,
                                             std::string_view name) {
  if (name.find('\\') != std::string_view::npos) return std::unexpected(kPathsOutside);
  if (name.starts_with("./")) name.remove_prefix(2);
  if (name.starts_with("/")) return std::unexpected(kPathsOutside);
  const std::string clean = Clean(name);
  if (clean == "." || clean == ".." || clean.starts_with("../"))
    return std::unexpected(kPathsOutside);
  std::filesystem::path joined = folder / clean;
  if (!safefs::Within(folder, joined)) return std::unexpected(kPathsOutside);
  return joined;
}

l10n::Result<void> Extract(const std::filesystem::path& archive_path,
                           const std::filesystem::path& folder) {
  auto file = safefs::Open(archive_path);
  if (!file)
    return std::unexpected(Error::Wrap(file.error(), "platform.updater.error.open-build-archive"));
  archive* a = archive_read_new();
  if (a == nullptr)
    return std::unexpected(
        Error::Wrap(Error::Plain("out of memory"), "platform.updater.error.unpack-build-archive"));
  base::ScopeGuard free_archive([a] { archive_read_free(a); });
  if (archive_read_support_filter_gzip(a) != ARCHIVE_OK ||
      archive_read_support_format_tar(a) != ARCHIVE_OK ||
      archive_read_open_fd(a, file->fd(), 64 * 1024) != ARCHIVE_OK) {
    return std::unexpected(
        Error::Wrap(LibraryError(a), "platform.updater.error.unpack-build-archive"));
  }
  std::int64_t total = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int got = archive_read_next_header(a, &entry);
    if (got == ARCHIVE_EOF) return {};
    if (got != ARCHIVE_OK && got != ARCHIVE_WARN)
      return std::unexpected(
          Error::Wrap(LibraryError(a), "platform.updater.error.read-build-archive"));
    const std::int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    if (size < 0 || size > kMaxUnpacked - total)
      return std::unexpected(Error::New("platform.updater.error.build-archive-unpacks-too-large"));
    total += size;
    const char* raw = archive_entry_pathname(entry);
    const std::string name = raw != nullptr ? raw : "";
    auto path = SafeJoin(folder, name);
    if (!path) return std::unexpected(path.error());
    const mode_t type = archive_entry_filetype(entry);
    l10n::Result<void> done;
    if (archive_entry_hardlink(entry) != nullptr) {
      done = std::unexpected(Error::New(
          "platform.updater.error.build-archive-entry-unsupported-type", {{"name", name}}));
    } else if (type == AE_IFREG) {
      done = WriteEntry(a, *path, archive_entry_perm(entry));
    } else if (type == AE_IFDIR) {
      done = safefs::MakeFolders(*path, 0755);
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      done = MakeLink(folder, name, *path, target != nullptr ? target : "");
    } else {
      done = std::unexpected(Error::New(
          "platform.updater.error.build-archive-entry-unsupported-type", {{"name", name}}));
    }
    if (!done) return done;
  }
}

}  // namespace dravo::updater
