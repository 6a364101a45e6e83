#pragma once

// Why an archive can't be read: a stable problem code and the file it concerns cross to the
// front end unchanged, beside the localised text. The limits are enforced before anything is
// unpacked, so a forged archive can't make the reader allocate or inflate without bound.

#include <cstdint>
#include <string>
#include <string_view>

#include "l10n/error.h"

namespace dravo::archive {

inline constexpr std::int64_t kMaxArchiveBytes = 16 << 20;
inline constexpr std::int64_t kMaxFileBytes = 16 << 20;
inline constexpr std::int64_t kMaxUnpackedBytes = 64 << 20;
// The manifest and the files it may list.
inline constexpr std::int64_t kMaxEntries = 5001;
inline constexpr std::int64_t kMaxListed = 5000;
// Entries above this size may unpack to at most kMaxRatio times their packed size.
inline constexpr std::int64_t kRatioFloor = 1 << 20;
inline constexpr std::int64_t kMaxRatio = 100;

namespace problem {
inline constexpr std::string_view kTooLarge = "tooLarge";
inline constexpr std::string_view kNotZip = "notZip";
inline constexpr std::string_view kTooManyFiles = "tooManyFiles";
inline constexpr std::string_view kLink = "link";
inline constexpr std::string_view kEncrypted = "encrypted";
inline constexpr std::string_view kPath = "path";
inline constexpr std::string_view kDuplicate = "duplicate";
inline constexpr std::string_view kFileTooLarge = "fileTooLarge";
inline constexpr std::string_view kUnpackedTooLarge = "unpackedTooLarge";
inline constexpr std::string_view kCompression = "compression";
inline constexpr std::string_view kUnreadable = "unreadable";
inline constexpr std::string_view kNoManifest = "noManifest";
inline constexpr std::string_view kManifest = "manifest";
inline constexpr std::string_view kFormat = "format";
inline constexpr std::string_view kMissing = "missing";
inline constexpr std::string_view kNotListed = "notListed";
inline constexpr std::string_view kMismatch = "mismatch";
inline constexpr std::string_view kDuplicateId = "duplicateId";
inline constexpr std::string_view kMalformed = "malformed";
inline constexpr std::string_view kSecret = "secret";
inline constexpr std::string_view kEmpty = "empty";
}  // namespace problem

// The typed detail of an archive error.
struct Problem {
  std::string code;
  std::string file;  // in display form; empty when the whole archive is concerned
  l10n::Error error;
};

// An error whose text is that of `error`, which it wraps, carrying the code and the file.
l10n::Error ProblemError(std::string_view code, std::string_view file, l10n::Error error);
// The problem an error carries, or null.
const Problem* ProblemOf(const l10n::Error& error);
// "tooLarge": the archive is above kMaxArchiveBytes.
l10n::Error TooLargeError();
// "manifest.json has no valid format version".
extern const l10n::Error kManifestFormat;

}  // namespace dravo::archive
