#include "platform/updater/installation.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/safefs/safefs.h"
#include "platform/updater/errors.h"
#include "platform/updater/extract.h"

// g++ 12 warns of overlapping copies inside std::string where a short literal is assigned,
// prepended or appended (GCC bug 105329, a known false positive of its optimiser).
#pragma GCC diagnostic ignored "-Wrestrict"

extern char** environ;

namespace dravo::updater {

namespace {

using l10n::Error;

l10n::Result<void> RemoveAll(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return std::unexpected(Error::Os("remove", path.string(), ec.value()));
  return {};
}

l10n::Result<void> Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return std::unexpected(Error::Os("rename", from.string(), errno));
  return {};
}

Error WithRemoval(Error error, const std::filesystem::path& staging) {
  if (auto removed = RemoveAll(staging); !removed) return Error::Join({error, removed.error()});
  return error;
}

}  // namespace

std::filesystem::path Installation::Sibling(std::string_view suffix) const {
  return path.parent_path() / ("." + path.filename().string() + "." + std::string(suffix));
}

InstallationKind KindFor(const std::filesystem::path& path) {
  auto info = safefs::Lstat(path);
  return info && info->IsDir() ? InstallationKind::kAppFolder : InstallationKind::kFile;
}

l10n::Result<Installation> LocateInstallation() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) {
    return std::unexpected(Error::Annotated(
        kCannotUpdateInPlace, Error::New("platform.updater.error.find-app-path").Message()));
  }
  if (auto resolved = std::filesystem::canonical(exe, ec); !ec) exe = resolved;
  auto info = safefs::Lstat(exe);
  if (!info || !info->IsRegular()) {
    return std::unexpected(
        Error::Annotated(kCannotUpdateInPlace,
                         Error::New("platform.updater.error.app-executable-not-found").Message()));
  }
  return Installation{.path = exe, .kind = InstallationKind::kFile};
}

l10n::Result<void> Installation::Writable() const {
  const std::filesystem::path folder = path.parent_path();
  std::string probe = (folder / ".varnholt-write-XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    return std::unexpected(Error::Annotated(
        kCannotUpdateInPlace,
        Error::New("platform.updater.error.no-permission-write", {{"path", folder.string()}})
            .Message()));
  }
  if (::close(fd) != 0) return std::unexpected(Error::Os("close", probe, errno));
  if (::unlink(probe.c_str()) != 0) return std::unexpected(Error::Os("remove", probe, errno));
  return {};
}

l10n::Result<std::filesystem::path> Installation::Stage(
    const std::filesystem::path& archive) const {
  const std::filesystem::path staging = Sibling("update");
  if (auto cleared = RemoveAll(staging); !cleared)
    return std::unexpected(
        Error::Wrap(cleared.error(), "platform.updater.error.clear-staging-folder"));
  if (::mkdir(staging.c_str(), 0755) != 0)
    return std::unexpected(Error::Wrap(Error::Os("mkdir", staging.string(), errno),
                                       "platform.updater.error.create-staging-folder"));
  if (auto unpacked = Extract(archive, staging); !unpacked)
    return std::unexpected(WithRemoval(unpacked.error(), staging));
  std::vector<std::filesystem::path> entries;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(staging, ec))
    entries.push_back(entry.path());
  if (!ec && entries.size() == 1) {
    auto info = safefs::Lstat(entries.front());
    const bool fits = kind == InstallationKind::kFile
                          ? info && info->IsRegular()
                          : info && info->IsDir() && entries.front().extension() == ".app";
    if (fits) return entries.front();
  }
  return std::unexpected(WithRemoval(kNoApp, staging));
}

l10n::Result<std::filesystem::path> Installation::Swap(const std::filesystem::path& staged) const {
  const std::filesystem::path backup = Sibling("previous");
  if (auto removed = RemoveAll(backup); !removed)
    return std::unexpected(
        Error::Wrap(removed.error(), "platform.updater.error.remove-old-backup"));
  if (auto aside = Rename(path, backup); !aside)
    return std::unexpected(
        Error::Wrap(aside.error(), "platform.updater.error.move-current-version-aside"));
  if (auto placed = Rename(staged, path); !placed) {
    Error failed = Error::Wrap(placed.error(), "platform.updater.error.put-new-version-place");
    if (auto back = Rename(backup, path); !back) failed = Error::Join({failed, back.error()});
    return std::unexpected(failed);
  }
  (void)RemoveAll(staged.parent_path());
  return backup;
}

l10n::Result<void> Installation::Restore(const std::filesystem::path& backup) const {
  const std::filesystem::path failed = Sibling("failed");
  if (auto removed = RemoveAll(failed); !removed) return removed;
  if (auto aside = Rename(path, failed); !aside && !l10n::IsNotExist(aside.error()))
    return std::unexpected(
        Error::Wrap(aside.error(), "platform.updater.error.remove-failed-version"));
  if (auto back = Rename(backup, path); !back)
    return std::unexpected(
        Error::Wrap(back.error(), "platform.updater.error.restore-previous-version"));
  return RemoveAll(failed);
}

l10n::Result<pid_t> Installation::Launch(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{path.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // A session of its own, so that the old process's end does not take it along; no signal
  // mask or handler of the starting thread either.
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The successor binds the same listeners once this process has gone: it must not hold their
  // sockets itself.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0)
    return std::unexpected(
        Error::Wrap(Error::Os("start", path.string(), rc), "platform.updater.error.start-app"));
  return pid;
}

}  // namespace dravo::updater
