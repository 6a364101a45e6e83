#pragma once

// The update install record, "update-pending.json": kept across the restart into a new version
// until that version is confirmed or rolled back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "base/json.h"
#include "base/time.h"
#include "l10n/error.h"
#include "platform/updater/installation.h"

namespace dravo::updater {

struct Pending {
  std::string from;
  std::string to;
  std::string installation;
  std::string backup;
  std::int64_t launches = 0;
  base::Time installed_at;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("from", &Pending::from),
                      Member("to", &Pending::to),
                      Member("installation", &Pending::installation),
                      Member("backup", &Pending::backup),
                      Member("launches", &Pending::launches),
                      Member("installedAt", &Pending::installed_at)};
  }

  Installation Target() const;
  // Whether the record names exactly this program and its backup sibling and nothing else.
  bool Names(const Installation& program) const;
};

// No record (and no error) when the file does not exist.
l10n::Result<std::optional<Pending>> ReadPending(const std::filesystem::path& path);
l10n::Result<void> WritePending(const std::filesystem::path& path, const Pending& record);
l10n::Result<void> RemovePending(const std::filesystem::path& path);

}  // namespace dravo::updater
