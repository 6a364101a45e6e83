#pragma once

// Downloading a build archive with resumption from its ".part" file, checked against the size
// and the SHA-256 digest the manifest gives.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/context.h"
#include "domain/update/update.h"
#include "l10n/error.h"

namespace dravo::updater {

// Bytes in the target so far and the artifact's size.
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

struct Downloader {
  std::string user_agent;
  std::chrono::milliseconds timeout{0};  // none: archives may be large

  // Leaves the verified archive at `target`; an unfinished download stays in "<target>.part".
  l10n::Result<void> Fetch(const base::Context& ctx, const std::string& url,
                           const std::filesystem::path& target, const Progress& progress,
                           const update::Artifact& artifact) const;
};

// Lower-case hexadecimal SHA-256 of the file, read in pieces.
l10n::Result<std::string> FileSHA256(const std::filesystem::path& path);

}  // namespace dravo::updater
