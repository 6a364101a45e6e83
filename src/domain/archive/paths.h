#pragma once

// The paths that travel in a workspace archive: relative to the workspace root, "/"-separated,
// exactly as the files lie in a workspace, and each with one kind fixed by its folder and its
// ending. The rules refuse anything that could land outside the workspace or differ between
// file systems (separators, drive letters, control characters, hidden or padded names).

#include <string>
#include <string_view>

#include "l10n/error.h"

namespace dravo::archive {

// The kinds of archive files.
inline constexpr std::string_view kMonitor = "monitor";
inline constexpr std::string_view kMonitorFolder = "monitorFolder";
inline constexpr std::string_view kCertificateSet = "certificateSet";
inline constexpr std::string_view kChain = "chain";
inline constexpr std::string_view kRequest = "request";
inline constexpr std::string_view kEnvironment = "environment";

// The section folders the kinds live in.
inline constexpr std::string_view kUptimeSection = "monitors/uptime";
inline constexpr std::string_view kCertSetsSection = "monitors/cert-checks";
inline constexpr std::string_view kCollectionsSection = "collections";
inline constexpr std::string_view kEnvironmentsSection = "environments";

inline constexpr std::string_view kManifestName = "manifest.json";

// The cause of every refused path.
extern const l10n::Error kPathRule;

// Passes when the path may stand in an archive.
l10n::Result<void> CheckPath(std::string_view path);
// The kind of an archive path; a refused path or one of no kind gives PathError.
l10n::Result<std::string> KindOf(std::string_view path);
// "the archive path {file} isn’t allowed", caused by kPathRule.
l10n::Error PathError(std::string_view path);
// The path or entry name as messages show it: each run of invalid UTF-8 becomes one "?".
std::string DisplayName(std::string_view name);
// The last element of a monitor folder path: "." for the empty path, "/" for slashes alone.
std::string FolderName(std::string_view folder);
// Whether the kind belongs to monitoring (monitors, folder stands, certificate sets).
bool IsMonitoringKind(std::string_view kind);
// The section folder of the kind; empty for an unknown kind.
std::string_view SectionOf(std::string_view kind);
// The file ending of the kind ("folder.json" is the whole name of folder stand files).
std::string_view EndingOf(std::string_view kind);

}  // namespace dravo::archive
