/*
 * Computes the per-user folders from the environment and the home folder, and brings files from
 * the older arrangement into them. LayoutFor only puts paths together, while Resolve finds the
 * home folder and also creates the folders. MigrateLegacy takes such a layout and hands a fixed
 * list of entries to one Mover, whose Merge renames, combines or sets aside and calls itself for
 * the contents of folders. Failures travel as results: Resolve stops at the first, MigrateLegacy
 * goes on and joins them.
 */
#include "platform/paths/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/safefs/safefs.h"

namespace dravo::paths {

using l10n::Error;
using l10n::Result;

namespace {

constexpr mode_t kPrivateDir = 0700;

// An absolute path from the environment, or the fall-back below the home folder.
fs::path Root(const char* variable, const fs::path& home, const fs::path& fallback) {
  // Unset, empty and relative values all lead to the fall-back: XDG_CACHE_HOME="relative/ignored"
  // still gives ~/.cache.
  const char* value = std::getenv(variable);
  if (value && *value && fs::path(value).is_absolute()) return fs::path(value).lexically_normal();
  return (home / fallback).lexically_normal();
}

// Used by LayoutFor and MigrateLegacy alike, so that both start from the same root.
fs::path RoamingRoot(const fs::path& home) { return Root("XDG_DATA_HOME", home, ".local/share"); }

Result<fs::path> HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it knows no limit, hence the fixed size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  int err = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
  // The entry's strings lie in the buffer, so the folder is copied into a path before the buffer
  // goes. A user without an entry gives a null result with err 0, which is reported as the missing
  // $HOME.
  if (found && found->pw_dir && *found->pw_dir) return fs::path(found->pw_dir);
  Error cause = err ? Error::Os("getpwuid", "", err) : Error::Plain("$HOME is not defined");
  return std::unexpected(Error::Wrap(cause, "platform.paths.error.find-home-folder"));
}

// Normalizing keeps a trailing slash, which shows as an empty file name: "/a/b/" becomes "/a/b",
// while "/" stays as it is.
fs::path Clean(const fs::path& path) {
  fs::path clean = path.lexically_normal();
  if (clean.has_parent_path() && !clean.has_filename()) clean = clean.parent_path();
  return clean;
}

// One migration run: where entries of the earlier folder go when the current folder already
// holds an entry of the same name.
class Mover {
 public:
  Mover(fs::path legacy_root, std::int64_t now_seconds)
      : legacy_root_(std::move(legacy_root)),
        aside_root_(legacy_root_ / ("set-aside-" + std::to_string(now_seconds))) {}

  // Moves source to target, setting `moved` when anything moved (also before a failure).
  Result<void> Merge(const fs::path& source, const fs::path& target, bool& moved) {
    auto from = safefs::Lstat(source);
    if (!from) {
      // An entry that is not there is no failure, which is what makes a later run over already
      // moved entries do nothing.
      if (l10n::IsNotExist(from.error())) return {};
      return std::unexpected(from.error());
    }
    auto to = safefs::Lstat(target);
    if (!to) {
      if (!l10n::IsNotExist(to.error())) return std::unexpected(to.error());
      if (auto r = safefs::MakeFolders(target.parent_path(), kPrivateDir); !r) return r;
      // A folder without a counterpart moves whole, in a single rename.
      if (auto r = Rename(source, target); !r) return r;
      moved = true;
      return {};
    }
    if (from->IsDir() && to->IsDir()) return MergeFolders(source, target, moved);
    // A file beside a current entry, or entries of different kinds: the current one is the
    // data in use (settings, the trusted root), so it stays.
    return SetAside(source);
  }

 private:
  Result<void> MergeFolders(const fs::path& source, const fs::path& target, bool& moved) {
    // The names are read completely before anything moves, because the renames change the folder
    // being listed. Sorting makes the order, and with it the first failure, the same on every run.
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    if (ec) return std::unexpected(Error::Os("open", source.string(), ec.value()));
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      // The first failure ends this folder; entries not reached stay where they are for the next
      // run.
      if (auto r = Merge(source / name, target / name, moved); !r) return r;
    }
    // rmdir removes only an empty folder. By now each listed entry was moved or set aside, and one
    // that appeared in the meantime makes this fail instead of being deleted.
    if (::rmdir(source.c_str()) != 0) {
      return std::unexpected(Error::Os("remove", source.string(), errno));
    }
    return {};
  }

  // Keeps the path below the earlier folder: workspaces/both/state.json goes to
  // set-aside-<time>/workspaces/both/state.json. `moved` is left alone, since nothing reached the
  // current folders.
  Result<void> SetAside(const fs::path& source) {
    fs::path relative = source.lexically_relative(legacy_root_);
    fs::path aside = aside_root_ / relative;
    if (auto r = safefs::MakeFolders(aside.parent_path(), kPrivateDir); !r) return r;
    // Never over an earlier copy set aside in the same second.
    fs::path candidate = aside;
    // rename would silently replace an existing file, so a free name is sought first:
    // "settings.json", then "settings.json 2", then "settings.json 3".
    for (int n = 2; safefs::Lstat(candidate).has_value(); ++n) {
      candidate = aside.parent_path() / (aside.filename().string() + " " + std::to_string(n));
    }
    return Rename(source, candidate);
  }

  // rename cannot cross file systems; such a move comes back as an error and leaves the source in
  // place.
  static Result<void> Rename(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return std::unexpected(Error::Os("rename", from.string() + " " + to.string(), errno));
    }
    return {};
  }

  // Has to stay declared before aside_root_, which the constructor builds from it.
  fs::path legacy_root_;
  fs::path aside_root_;
};

}  // namespace

fs::path Layout::ConfigFile() const { return config / "settings.json"; }
fs::path Layout::RecentWorkspacesFile() const { return config / "recent-workspaces.json"; }
fs::path Layout::WorkspaceStates() const { return data / "workspaces"; }
fs::path Layout::DefaultWorkspacesLocation() const { return home / "Documents" / kMaker; }

// Reads the XDG variables at each call, so a change in the environment shows in the next layout.
Layout LayoutFor(const fs::path& home, std::string_view app_name) {
  Layout layout;
  layout.home = Clean(home);
  fs::path roaming = RoamingRoot(layout.home);
  fs::path cache = Root("XDG_CACHE_HOME", layout.home, ".cache");
  fs::path state = Root("XDG_STATE_HOME", layout.home, ".local/state");
  layout.data = Clean(roaming / kMaker / app_name);
  layout.config = layout.data;
  layout.cache = Clean(cache / kMaker / app_name / "Cache");
  layout.logs = Clean(state / kMaker / app_name / "Logs");
  return layout;
}

Result<Layout> Resolve(std::string_view app_name) {
  auto home = HomeFolder();
  if (!home) return std::unexpected(home.error());
  Layout layout = LayoutFor(*home, app_name);
  // data and config are the same path, so the second round meets a folder that already exists.
  for (const fs::path* dir : {&layout.data, &layout.config, &layout.cache, &layout.logs}) {
    if (auto r = safefs::MakeFolders(*dir, kPrivateDir); !r) {
      return std::unexpected(
          Error::Wrap(r.error(), "platform.paths.error.create-folder", {{"path", dir->string()}}));
    }
  }
  return layout;
}

Migration MigrateLegacy(const Layout& current) {
  // The root is read from the environment again, so XDG_DATA_HOME must still be what it was when
  // the layout was made.
  fs::path legacy = Clean(RoamingRoot(current.home) / kMaker);
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  Mover mover(legacy, now);
  struct Entry {
    const fs::path* into;
    std::string_view name;
  };
  // Named one by one, because the current folder lies inside the earlier one (Varnholt/Dravo in
  // Varnholt): moving everything would move the target into itself.
  const Entry entries[] = {
      {&current.data, "Certificates"},
      {&current.data, "workspaces"},
      {&current.data, "update-pending.json"},
      {&current.config, "settings.json"},
      {&current.config, "recent-workspaces.json"},
  };
  Migration result;
  std::vector<Error> failures;
  for (const auto& entry : entries) {
    bool moved = false;
    auto r = mover.Merge(legacy / entry.name, *entry.into / entry.name, moved);
    // Taken over before the failure is looked at, since a folder may have been combined in part
    // before it failed.
    result.moved = result.moved || moved;
    if (!r) {
      failures.push_back(Error::Wrap(r.error(), "platform.paths.error.move-previous-folder",
                                     {{"name", std::string(entry.name)}}));
    }
  }
  result.error = l10n::JoinAll(std::move(failures));
  return result;
}

}  // namespace dravo::paths
