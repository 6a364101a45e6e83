#include "config/recent.h"

#include <mutex>

#include "base/quote.h"
#include "base/time.h"
#include "config/recovered.h"
#include "platform/safefs/safefs.h"

namespace dravo::config {

namespace {

struct FileEntry {
  std::string directory;
  std::string name;
  std::string opened_at;  // RFC 3339

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("directory", &FileEntry::directory), Member("name", &FileEntry::name),
                      Member("openedAt", &FileEntry::opened_at)};
  }
};

struct File {
  std::int64_t version = 1;
  std::vector<FileEntry> workspaces;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("version", &File::version), Member("workspaces", &File::workspaces)};
  }
};

// The entries of the file, or why it can't be used.
Result<std::vector<workspace::Recent>> Decode(std::string_view bytes) {
  File file;
  if (auto r = base::json::Unmarshal(bytes, file); !r) {
    return std::unexpected(Error::Plain(r.error().message));
  }
  std::vector<workspace::Recent> list;
  for (const auto& entry : file.workspaces) {
    base::Time opened{};
    if (!entry.opened_at.empty()) {
      auto parsed = base::ParseTime(entry.opened_at);
      if (!parsed) {
        return std::unexpected(Error::Plain("cannot parse " + base::Quote(entry.opened_at) +
                                            " as a time of field workspaces.openedAt"));
      }
      opened = *parsed;
    }
    if (entry.directory.empty()) continue;
    list.push_back({entry.directory, entry.name, opened});
  }
  return list;
}

}  // namespace

Loaded<RecentStore> RecentStore::LoadRecent(const std::filesystem::path& path) {
  std::unique_ptr<RecentStore> store(new RecentStore(path));
  auto bytes = safefs::ReadFile(path, safefs::kWorkspaceFileLimit);
  if (!bytes) {
    if (l10n::IsNotExist(bytes.error())) return {std::move(store), std::nullopt};
    return {nullptr, Error::Wrap(bytes.error(), "config.error.read-workspace-list",
                                 {{"path", path.string()}})};
  }
  auto list = Decode(*bytes);
  if (!list) return {std::move(store), detail::SetAside(path, list.error())};
  store->list_ = std::move(*list);
  return {std::move(store), std::nullopt};
}

std::vector<workspace::Recent> RecentStore::List() const {
  std::shared_lock lock(mutex_);
  return list_;
}

std::optional<workspace::Recent> RecentStore::Last() const {
  std::shared_lock lock(mutex_);
  if (list_.empty()) return std::nullopt;
  return list_.front();
}

Result<void> RecentStore::Remember(const workspace::Recent& entry) {
  std::unique_lock lock(mutex_);
  return Adopt(workspace::Remember(list_, entry.directory, entry.name, entry.opened_at));
}

Result<void> RecentStore::Forget(std::string_view directory) {
  std::unique_lock lock(mutex_);
  return Adopt(workspace::Forget(list_, directory));
}

Result<void> RecentStore::Rename(std::string_view directory, std::string_view name) {
  std::unique_lock lock(mutex_);
  return Adopt(workspace::Rename(list_, directory, name));
}

// Called with the write lock held.
Result<void> RecentStore::Adopt(std::vector<workspace::Recent> next) {
  File file;
  for (const auto& entry : next) {
    file.workspaces.push_back({entry.directory, entry.name, base::FormatTime(entry.opened_at)});
  }
  auto text = base::json::MarshalIndent(file);
  if (!text) {
    return std::unexpected(
        Error::Wrap(Error::Plain(text.error().message), "config.error.serialize-workspace-list"));
  }
  if (auto r = detail::WritePrivate(path_, *text); !r) return r;
  list_ = std::move(next);
  return {};
}

}  // namespace dravo::config
