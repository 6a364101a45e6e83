/*
 * Decides which paths an archive may hold and maps between paths, kinds, sections and endings.
 * CheckPath is the gate: KindOf passes through it before trying the rows, so matching only sees
 * well-formed paths. Both refuse with PathError, which runs the path through DisplayName to keep
 * invalid bytes out of the message. SectionOf and EndingOf answer from the kind alone and have to
 * agree with kRows when a kind is added.
 */
#include "domain/archive/paths.h"

#include <array>

#include "base/strings.h"
#include "base/utf8.h"

namespace dravo::archive {

namespace {

// Counts UTF-8 bytes, not characters; a path of exactly 1024 still passes.
constexpr std::size_t kMaxPathBytes = 1024;

struct Row {
  std::string_view prefix;
  std::string_view ending;
  std::string_view kind;
  bool nested;
};

// Tried in order: the first row that fits names the kind.
constexpr std::array<Row, 6> kRows{{
    {"monitors/uptime/", ".monitor.json", kMonitor, true},
    {"monitors/uptime/", "/folder.json", kMonitorFolder, true},
    {"monitors/cert-checks/", ".certs.json", kCertificateSet, true},
    {"collections/", ".chain.json", kChain, true},
    {"collections/", ".request.json", kRequest, true},
    {"environments/", ".environment.json", kEnvironment, false},
}};

bool IsControl(char32_t rune) {
  return rune <= 0x1F || rune == 0x7F || (rune >= 0x80 && rune <= 0x9F);
}

char32_t FirstRune(std::string_view text) {
  std::size_t size = 0;
  return base::utf8::Decode(text, 0, size);
}

// Needs non-empty text, since size() - 1 would wrap around. Steps back over continuation bytes to
// the lead byte: for a trailing C2 A0 it moves from A0 to C2 and decodes U+00A0.
char32_t LastRune(std::string_view text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t size = 0;
  return base::utf8::Decode(text, start, size);
}

// The dot rule covers "." and ".." as well as hidden names; an empty segment means a leading,
// trailing or doubled slash.
bool SegmentAllowed(std::string_view segment) {
  if (segment.empty() || segment.front() == '.') return false;
  return !base::utf8::IsSpace(FirstRune(segment)) && !base::utf8::IsSpace(LastRune(segment));
}

bool Allowed(std::string_view path) {
  // Validity comes first because the decoding below relies on whole sequences.
  if (path.empty() || path.size() > kMaxPathBytes || !base::utf8::Valid(path)) return false;
  if (path.find_first_of("\\:") != std::string_view::npos) return false;
  for (std::size_t pos = 0; pos < path.size();) {
    std::size_t size = 0;
    if (IsControl(base::utf8::Decode(path, pos, size))) return false;
    pos += size;
  }
  for (std::size_t start = 0;;) {
    const std::size_t cut = path.find('/', start);
    // For the last segment cut is npos, and substr clips the oversized length to the end of the
    // path.
    const std::string_view segment = path.substr(start, cut - start);
    if (!SegmentAllowed(segment)) return false;
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  return base::CleanPath(path) == path;
}

}  // namespace

const l10n::Error kPathRule = l10n::Error::Sentinel("platform.vault.error.archive-path-rule");

l10n::Error PathError(std::string_view path) {
  return l10n::Error::Wrap(kPathRule, "platform.vault.error.archive-path",
                           {{"file", DisplayName(path)}});
}

l10n::Result<void> CheckPath(std::string_view path) {
  if (!Allowed(path)) return std::unexpected(PathError(path));
  return {};
}

l10n::Result<std::string> KindOf(std::string_view path) {
  if (auto r = CheckPath(path); !r) return std::unexpected(r.error());
  for (const Row& row : kRows) {
    if (!path.starts_with(row.prefix)) continue;
    const std::string_view rest = path.substr(row.prefix.size());
    // The ending "/folder.json" includes its slash, so "monitors/uptime/folder.json", whose rest
    // is just "folder.json", doesn't fit.
    if (!rest.ends_with(row.ending) || rest.size() <= row.ending.size()) continue;
    if (!row.nested && rest.find('/') != std::string_view::npos) continue;
    return std::string(row.kind);
  }
  return std::unexpected(PathError(path));
}

std::string DisplayName(std::string_view name) {
  std::string out;
  bool in_bad_run = false;
  for (std::size_t pos = 0; pos < name.size();) {
    std::size_t size = 0;
    const char32_t rune = base::utf8::Decode(name, pos, size);
    // A genuine U+FFFD in the name also decodes to kReplacement but takes three bytes, so the size
    // tells it from an invalid byte.
    const bool bad = rune == base::utf8::kReplacement && size == 1;
    if (bad) {
      if (!in_bad_run) out += '?';
    } else {
      out.append(name.substr(pos, size));
    }
    in_bad_run = bad;
    pos += size;
  }
  return out;
}

std::string FolderName(std::string_view folder) {
  if (folder.empty()) return ".";
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  if (folder.empty()) return "/";
  const auto cut = folder.rfind('/');
  return std::string(cut == std::string_view::npos ? folder : folder.substr(cut + 1));
}

bool IsMonitoringKind(std::string_view kind) {
  return kind == kMonitor || kind == kMonitorFolder || kind == kCertificateSet;
}

// Without the trailing slash that the prefixes in kRows carry.
std::string_view SectionOf(std::string_view kind) {
  if (kind == kMonitor || kind == kMonitorFolder) return kUptimeSection;
  if (kind == kCertificateSet) return kCertSetsSection;
  if (kind == kChain || kind == kRequest) return kCollectionsSection;
  if (kind == kEnvironment) return kEnvironmentsSection;
  return {};
}

std::string_view EndingOf(std::string_view kind) {
  if (kind == kMonitor) return ".monitor.json";
  if (kind == kMonitorFolder) return "folder.json";
  if (kind == kCertificateSet) return ".certs.json";
  if (kind == kChain) return ".chain.json";
  if (kind == kRequest) return ".request.json";
  if (kind == kEnvironment) return ".environment.json";
  return {};
}

}  // namespace dravo::archive
