#include "platform/storage/bodyfiles/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include "base/scope_guard.h"
#include "platform/safefs/safefs.h"

namespace dravo::bodyfiles {

namespace fs = std::filesystem;

const Error kInvalidName = Error::Sentinel("platform.bodyfiles.error.invalid-body-file-name");
const Error kNotFound = Error::Sentinel("platform.bodyfiles.error.body-file-not-found");

// Names handed out for writing and not finished yet. Unlike on Windows, a file still open for
// writing can be deleted here, so a sweep must be told which files are in use: a long, quiet
// stream capture would otherwise lose its spool file once it is a minute old.
struct Writing {
  std::mutex mutex;
  std::multiset<std::string, std::less<>> names;

  void Add(const std::string& name) {
    std::lock_guard lock(mutex);
    names.insert(name);
  }
  void Drop(const std::string& name) {
    std::lock_guard lock(mutex);
    if (auto it = names.find(name); it != names.end()) names.erase(it);
  }
  bool Has(std::string_view name) {
    std::lock_guard lock(mutex);
    return names.find(name) != names.end();
  }
};

namespace {

bool ValidName(std::string_view name) {
  auto alnum = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  if (name.empty() || !alnum(name.front())) return false;
  for (char c : name) {
    if (!alnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

Error Wrapped(std::string_view op, const fs::path& path, int err, const char* key) {
  return Error::Wrap(Error::Os(op, path.string(), err), key);
}

int OpenNew(const fs::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
}

// The regular entries of the folder; a missing folder has none.
Result<std::vector<std::pair<std::string, safefs::FileInfo>>> List(const fs::path& root) {
  if (auto r = safefs::CheckDir(root); !r) return std::unexpected(r.error());
  std::vector<std::pair<std::string, safefs::FileInfo>> out;
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec == std::errc::no_such_file_or_directory) return out;
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    auto info = safefs::Lstat(it->path());
    if (!info || !info->IsRegular()) continue;
    out.emplace_back(it->path().filename().string(), *info);
  }
  if (ec) {
    return std::unexpected(
        Wrapped("readdir", root, ec.value(), "platform.bodyfiles.error.read-bodies-folder"));
  }
  return out;
}

}  // namespace

Writer::Writer(safefs::File file, std::shared_ptr<Writing> writing, std::string name)
    : file_(std::move(file)), writing_(std::move(writing)), name_(std::move(name)) {}

Writer& Writer::operator=(Writer&& other) noexcept {
  if (this != &other) {
    Finish();
    file_ = std::move(other.file_);
    writing_ = std::move(other.writing_);
    name_ = std::move(other.name_);
  }
  return *this;
}

Writer::~Writer() { Finish(); }

Result<void> Writer::Write(std::string_view bytes) { return file_.Write(bytes); }

Result<void> Writer::Close() {
  auto r = file_.Close();
  Finish();
  return r;
}

void Writer::Finish() {
  if (file_.is_open()) (void)file_.Close();
  if (writing_) {
    writing_->Drop(name_);
    writing_.reset();
  }
}

Store::Store(fs::path root) : root_(std::move(root)), writing_(std::make_shared<Writing>()) {}

Result<fs::path> Store::Path(std::string_view name) const {
  if (!ValidName(name)) return std::unexpected(kInvalidName);
  if (auto r = safefs::CheckDir(root_); !r) return std::unexpected(r.error());
  return root_ / name;
}

Result<Writer> Store::Create(std::string_view name) const {
  auto path = Path(name);
  if (!path) return std::unexpected(path.error());
  if (auto r = safefs::MakeFolders(root_, 0755); !r) {
    return std::unexpected(Error::Wrap(r.error(), "platform.bodyfiles.error.create-bodies-folder"));
  }
  std::string key(name);
  writing_->Add(key);
  base::ScopeGuard unregister([&] { writing_->Drop(key); });
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(
        Wrapped("remove", *path, errno, "platform.bodyfiles.error.replace-body-file"));
  }
  int fd = OpenNew(*path);
  if (fd < 0) {
    return std::unexpected(
        Wrapped("open", *path, errno, "platform.bodyfiles.error.create-body-file"));
  }
  unregister.Dismiss();
  return Writer(safefs::File(fd, *path), writing_, std::move(key));
}

Result<safefs::File> Store::Open(std::string_view name) const {
  auto path = Path(name);
  if (!path) return std::unexpected(path.error());
  auto file = safefs::Open(*path);
  if (!file) {
    if (l10n::IsNotExist(file.error())) return std::unexpected(kNotFound);
    return std::unexpected(Error::Wrap(file.error(), "platform.bodyfiles.error.open-body-file"));
  }
  return file;
}

Result<void> Store::Replace(std::string_view name,
                            const std::function<Result<void>(safefs::File&)>& write) const {
  auto path = Path(name);
  if (!path) return std::unexpected(path.error());
  std::string temp_name = std::string(name) + ".masking";
  fs::path temp = root_ / temp_name;
  writing_->Add(temp_name);
  base::ScopeGuard unregister([&] { writing_->Drop(temp_name); });
  ::unlink(temp.c_str());
  int fd = OpenNew(temp);
  if (fd < 0) {
    return std::unexpected(
        Wrapped("open", temp, errno, "platform.bodyfiles.error.replace-body-file"));
  }
  safefs::File file(fd, temp);
  if (auto r = write(file); !r) {
    (void)file.Close();
    ::unlink(temp.c_str());
    return r;
  }
  if (auto r = file.Close(); !r) {
    ::unlink(temp.c_str());
    return std::unexpected(Error::Wrap(r.error(), "platform.bodyfiles.error.replace-body-file"));
  }
  if (std::rename(temp.c_str(), path->c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(
        Wrapped("rename", temp, err, "platform.bodyfiles.error.replace-body-file"));
  }
  return {};
}

void Store::Remove(std::string_view name) const {
  if (auto path = Path(name)) ::unlink(path->c_str());
}

void Store::RemoveAll(const std::vector<std::string>& names) const {
  for (const auto& name : names) Remove(name);
}

std::int64_t Store::Bytes(const std::vector<std::string>& names) const {
  std::int64_t total = 0;
  for (const auto& name : names) {
    auto path = Path(name);
    if (!path) continue;
    auto info = safefs::Lstat(*path);
    if (info && info->IsRegular()) total += info->size;
  }
  return total;
}

Result<std::int64_t> Store::TotalBytes() const {
  auto entries = List(root_);
  if (!entries) return std::unexpected(entries.error());
  std::int64_t total = 0;
  for (const auto& [name, info] : *entries) total += info.size;
  return total;
}

Result<int> Store::Sweep(const std::function<bool(std::string_view)>& keep, base::Time limit,
                         std::optional<base::Time>* young) const {
  auto entries = List(root_);
  if (!entries) return std::unexpected(entries.error());
  int deleted = 0;
  for (const auto& [name, info] : *entries) {
    if (!ValidName(name) || keep(name) || writing_->Has(name)) continue;
    if (info.modified > limit) {
      if (young && (!*young || **young < info.modified)) *young = info.modified;
      continue;
    }
    if (::unlink((root_ / name).c_str()) == 0) ++deleted;
  }
  return deleted;
}

}  // namespace dravo::bodyfiles
