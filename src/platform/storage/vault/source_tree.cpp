#include "platform/storage/vault/source_tree.h"

#include <algorithm>
#include <cerrno>

#include "domain/apiclient/errors.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/files.h"

namespace dravo::vault {

Result<std::vector<Entry>> DiskTree::List(std::string_view folder) const {
  auto path = vault::Within(root_, folder);
  if (!path) return std::unexpected(path.error());
  return ListFolder(*path, true);
}

Result<void> SourceTree::WriteTo(std::string_view file, const fs::path& target) const {
  auto bytes = Read(file);
  if (!bytes) return std::unexpected(bytes.error());
  return safefs::WriteNew(target, *bytes, kFileMode);
}

Result<std::string> DiskTree::Read(std::string_view file) const {
  auto path = vault::Within(root_, file);
  if (!path) return std::unexpected(path.error());
  return safefs::ReadFile(*path, safefs::kWorkspaceFileLimit);
}

namespace {

std::string_view TrimSlashes(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

}  // namespace

Result<std::vector<Entry>> EmbeddedTree::List(std::string_view folder) const {
  folder = TrimSlashes(folder);
  std::vector<Entry> entries;
  bool found = folder.empty();
  for (const auto& file : files_) {
    std::string_view rest = file.name;
    if (!folder.empty()) {
      if (rest == folder) return std::unexpected(l10n::Error::Os("list", folder, ENOTDIR));
      if (!rest.starts_with(folder) || rest.size() <= folder.size() || rest[folder.size()] != '/') {
        continue;
      }
      rest.remove_prefix(folder.size() + 1);
    }
    found = true;
    std::size_t slash = rest.find('/');
    Entry entry{std::string(rest.substr(0, slash)),
                slash == std::string_view::npos ? EntryType::kFile : EntryType::kFolder};
    bool seen = std::any_of(entries.begin(), entries.end(),
                            [&](const Entry& e) { return e.name == entry.name; });
    if (!seen) entries.push_back(std::move(entry));
  }
  if (!found) return std::unexpected(l10n::Error::Os("list", folder, ENOENT));
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

Result<std::string> EmbeddedTree::Read(std::string_view file) const {
  file = TrimSlashes(file);
  for (const auto& embedded : files_) {
    if (embedded.name == file) return std::string(embedded.data);
  }
  return std::unexpected(l10n::Error::Os("open", file, ENOENT));
}

Result<std::string> SubTree::Inside(std::string_view path) const {
  path = TrimSlashes(path);
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = std::min(path.find('/', start), path.size());
    std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == ".." || segment.find('\\') != std::string_view::npos) {
      return std::unexpected(apiclient::kOutsideRoot);
    }
    start = end + 1;
  }
  if (path.empty()) return prefix_;
  return prefix_.empty() ? std::string(path) : prefix_ + "/" + std::string(path);
}

Result<std::vector<Entry>> SubTree::List(std::string_view folder) const {
  auto path = Inside(folder);
  if (!path) return std::unexpected(path.error());
  return base_->List(*path);
}

Result<std::string> SubTree::Read(std::string_view file) const {
  auto path = Inside(file);
  if (!path) return std::unexpected(path.error());
  return base_->Read(*path);
}

}  // namespace dravo::vault
