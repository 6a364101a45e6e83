#pragma once

// The workspace record and the checks of its name and folder. Pure values: the workspace folder
// itself is read and written by the vault.

#include <string>
#include <string_view>

#include "base/strings.h"
#include "base/time.h"
#include "domain/workspace/capture.h"
#include "l10n/error.h"

namespace dravo::workspace {

using l10n::Error;
using l10n::Result;

extern const Error kNameEmpty;
extern const Error kNameLong;
extern const Error kDirectoryUnset;
// Raised by the application when a new workspace is planned in a folder that isn't empty.
extern const Error kDirectoryTaken;
extern const Error kUnsafeDirectory;
// Raised by the vault and the application when a folder holds no workspace manifest.
extern const Error kNotWorkspace;

inline constexpr std::size_t kMaxNameLength = 64;  // code points

// A UUID in text form, made by the application.
using ID = std::string;

struct Workspace {
  ID id;
  std::string name;
  std::string directory;
  base::Time created_at{};
  CaptureRules capture;
  // Whether the user trusts the workspace on this machine; comes from machine-local state.
  bool trusted = false;

  Result<void> Validate() const;
  // A copy with the trimmed new name; the workspace itself is unchanged.
  Result<Workspace> Rename(std::string_view name) const;
};

// A workspace recording every host, not trusted; the name is trimmed.
Result<Workspace> New(ID id, std::string_view name, std::string_view directory,
                      base::Time created_at);
Result<void> ValidateName(std::string_view name);
// Refuses an unset folder, a volume root and the home folder itself (home may be empty).
Result<void> CheckDirectory(std::string_view directory, std::string_view home);
// The folder's last element, trimmed and cut to the longest allowed name.
std::string NameFromDirectory(std::string_view directory);

}  // namespace dravo::workspace
