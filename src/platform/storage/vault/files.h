#pragma once

// Shared machinery of the workspace file stores: JSON files, file names from display names,
// free names, safe relative paths, revisions and staging-folder sweeps.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/time.h"
#include "l10n/error.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/problems.h"

namespace dravo::vault {

using l10n::Error;
using l10n::Result;
namespace fs = std::filesystem;

extern const Error kTooManyNames;

// Mode of new files and folders inside a workspace.
inline constexpr mode_t kFileMode = 0644;
inline constexpr mode_t kDirMode = 0755;
// The service folder holds the database and the captured bodies: it is the owner's alone.
inline constexpr mode_t kMetaDirMode = 0700;

// ---- JSON files ----

// Encoded with two-space indentation and a final line feed; "platform.vault.error.serialize".
template <class T>
Result<std::string> EncodeJSON(const fs::path& path, const T& value);
template <class T>
Result<void> ReadJSON(const fs::path& path, T& destination);
template <class T>
Result<void> WriteJSON(const fs::path& path, const T& value);
template <class T>
Result<void> WriteNewJSON(const fs::path& path, const T& value);
// Creates missing parent folders (0755), then replaces the file atomically (0644 when new).
Result<void> WriteFileAtomic(const fs::path& path, std::string_view bytes);

// ---- Names and paths ----

std::string Slugify(std::string_view name);
std::string SlugifyTemplate(std::string_view name);  // keeps "{" and "}"
bool IsReservedWindowsName(std::string_view name);
bool IsHidden(std::string_view name);

using FreePredicate = std::function<bool(const fs::path&)>;
bool FileIsFree(const fs::path& path);
FreePredicate FreeOrCurrent(const fs::path& current);
// "Login.request.json", then "Login 2.request.json" ... up to 9999.
Result<fs::path> UniquePath(const fs::path& folder, std::string_view base,
                            std::string_view extension, const FreePredicate& free = FileIsFree);
// A user-given relative path resolved below the root; climbing out gives the outside error of
// the API client model, a symbolic link on the way its refusal.
Result<fs::path> Within(const fs::path& root, std::string_view relative);
// The relative path with "/" separators; empty for the root itself or when it can't be computed.
std::string RelativeTo(const fs::path& root, const fs::path& path);
bool IsPathSeparator(char c);
bool SameFile(const fs::path& a, const fs::path& b);
bool SameEntry(const fs::path& a, const fs::path& b);
// Removes the file; one that is already gone is fine.
Result<void> RemoveIfPresent(const fs::path& path);
// Removes the folder with everything in it; a failure is the system's error under `message`.
Result<void> RemoveTree(const fs::path& folder, std::string_view message);
// Renames old to new when both name one entry (a case-only change); otherwise returns old.
Result<fs::path> RenameSameFile(const fs::path& old_path, const fs::path& new_path);

// ---- Revisions ----

// The first 12 bytes of the SHA-256 of the bytes, as 24 lowercase hex digits.
std::string RevisionOf(std::string_view bytes);
template <class T>
Result<std::string> ReadRevised(const fs::path& path, T& destination);
template <class T>
Result<std::string> WriteRevised(const fs::path& path, const T& value);
// Passes when the file still has the expected revision or already holds the new encoding.
template <class T>
Result<void> EnsureRevision(const fs::path& path, std::string_view expected, const T& value,
                            const Error& conflict);

using l10n::ContextError;

// Deletes folders named with one of the prefixes that were last modified an hour or more ago.
void SweepStaleImports(const fs::path& folder, base::Time now,
                       const std::vector<std::string>& prefixes);

// ---- Implementation of the templates ----

namespace detail {
Error SerializeError(const fs::path& path, const base::json::Error& cause);
Result<void> EnsureBytes(const fs::path& path, std::string_view expected, std::string_view encoded,
                         const Error& conflict);
}  // namespace detail

template <class T>
Result<std::string> EncodeJSON(const fs::path& path, const T& value) {
  auto text = base::json::MarshalIndent(value);
  if (!text) return std::unexpected(detail::SerializeError(path, text.error()));
  *text += '\n';
  return std::move(*text);
}

template <class T>
Result<void> ReadJSON(const fs::path& path, T& destination) {
  auto bytes = safefs::ReadFile(path, safefs::kWorkspaceFileLimit);
  if (!bytes) return std::unexpected(bytes.error());
  return DecodeJSON(path, *bytes, destination);
}

template <class T>
Result<void> WriteJSON(const fs::path& path, const T& value) {
  auto bytes = EncodeJSON(path, value);
  if (!bytes) return std::unexpected(bytes.error());
  return WriteFileAtomic(path, *bytes);
}

template <class T>
Result<void> WriteNewJSON(const fs::path& path, const T& value) {
  auto bytes = EncodeJSON(path, value);
  if (!bytes) return std::unexpected(bytes.error());
  return safefs::WriteNew(path, *bytes, kFileMode);
}

template <class T>
Result<std::string> ReadRevised(const fs::path& path, T& destination) {
  auto bytes = safefs::ReadFile(path, safefs::kWorkspaceFileLimit);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto r = DecodeJSON(path, *bytes, destination); !r) return std::unexpected(r.error());
  return RevisionOf(*bytes);
}

template <class T>
Result<std::string> WriteRevised(const fs::path& path, const T& value) {
  auto bytes = EncodeJSON(path, value);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto r = WriteFileAtomic(path, *bytes); !r) return std::unexpected(r.error());
  return RevisionOf(*bytes);
}

template <class T>
Result<void> EnsureRevision(const fs::path& path, std::string_view expected, const T& value,
                            const Error& conflict) {
  auto encoded = EncodeJSON(path, value);
  if (!encoded) return std::unexpected(encoded.error());
  return detail::EnsureBytes(path, expected, *encoded, conflict);
}

}  // namespace dravo::vault
