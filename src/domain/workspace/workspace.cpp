#include "domain/workspace/workspace.h"

#include <vector>

#include "base/utf8.h"

namespace dravo::workspace {

const Error kNameEmpty = Error::Sentinel("domain.workspace.error.name-empty");
const Error kNameLong =
    Error::Sentinel("domain.workspace.error.name-long", {{"max", std::int64_t{kMaxNameLength}}});
const Error kDirectoryUnset = Error::Sentinel("domain.workspace.error.directory-unset");
const Error kDirectoryTaken = Error::Sentinel("domain.workspace.error.directory-taken");
const Error kUnsafeDirectory = Error::Sentinel("domain.workspace.error.unsafe-directory");
const Error kNotWorkspace = Error::Sentinel("domain.workspace.error.not-workspace");

Result<void> ValidateName(std::string_view name) {
  std::string_view trimmed = base::TrimSpace(name);
  if (trimmed.empty()) return std::unexpected(kNameEmpty);
  if (base::utf8::Count(trimmed) > kMaxNameLength) return std::unexpected(kNameLong);
  return {};
}

Result<void> Workspace::Validate() const {
  if (auto r = ValidateName(name); !r) return r;
  if (directory.empty()) return std::unexpected(kDirectoryUnset);
  return {};
}

Result<Workspace> Workspace::Rename(std::string_view new_name) const {
  Workspace renamed = *this;
  renamed.name = std::string(base::TrimSpace(new_name));
  if (auto r = renamed.Validate(); !r) return std::unexpected(r.error());
  return renamed;
}

Result<Workspace> New(ID id, std::string_view name, std::string_view directory,
                      base::Time created_at) {
  Workspace w;
  w.id = std::move(id);
  w.name = std::string(base::TrimSpace(name));
  w.directory = std::string(directory);
  w.created_at = created_at;
  w.capture = InterceptEverything();
  if (auto r = w.Validate(); !r) return std::unexpected(r.error());
  return w;
}

Result<void> CheckDirectory(std::string_view directory, std::string_view home) {
  if (base::TrimSpace(directory).empty()) return std::unexpected(kDirectoryUnset);
  std::string clean = base::CleanPath(directory);
  // A path that is its own parent: the root or the current folder written as ".".
  if (clean == "/" || clean == ".") return std::unexpected(kUnsafeDirectory);
  if (!home.empty() && base::CleanPath(home) == clean) return std::unexpected(kUnsafeDirectory);
  return {};
}

std::string NameFromDirectory(std::string_view directory) {
  std::string clean = base::CleanPath(directory);
  std::string_view last = clean;
  if (auto slash = last.rfind('/'); slash != std::string_view::npos && last.size() > 1) {
    last.remove_prefix(slash + 1);
  }
  last = base::TrimSpace(last);
  return std::string(base::utf8::Prefix(last, kMaxNameLength));
}

}  // namespace dravo::workspace
