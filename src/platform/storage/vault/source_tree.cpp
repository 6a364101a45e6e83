#include "platform/storage/vault/source_tree.h"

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

}  // namespace dravo::vault
