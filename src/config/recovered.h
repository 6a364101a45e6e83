#pragma once

#include <filesystem>
#include <string>

#include "l10n/error.h"

namespace dravo::config {

// A damaged per-user file that was moved aside so that defaults could be used. Carried by the
// error a load returns; find it with `error.Find<RecoveredError>()`. The error's text is
// rendered in the current language each time it is asked for, and its cause is `cause`.
struct RecoveredError {
  std::string path;    // the damaged file
  std::string backup;  // where it was moved
  l10n::Error cause;   // why it was judged damaged
};

namespace detail {
// Moves the file to its name, ".bad-" and the Unix seconds.
l10n::Error SetAside(const std::filesystem::path& path, const l10n::Error& cause);
// Folder 0700, file replaced atomically and 0600 whatever mode it had.
l10n::Result<void> WritePrivate(const std::filesystem::path& path, std::string_view bytes);
}  // namespace detail

}  // namespace dravo::config
