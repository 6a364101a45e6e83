#include "domain/update/version.h"

#include <charconv>
#include <vector>

#include "base/quote.h"
#include "base/strings.h"

namespace dravo::update {

const l10n::Error kInvalidVersion = l10n::Error::Sentinel("domain.update.error.invalid-version");

namespace {

// A decimal integer with an optional sign, the whole text.
bool ParseInteger(std::string_view text, std::int64_t& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParsePart(std::string_view part, std::int64_t& out) {
  if (part.size() > 1 && part.front() == '0') return false;
  return ParseInteger(part, out) && out >= 0;
}

std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(sep);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

int ComparePrerelease(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  const auto left = Split(a, '.');
  const auto right = Split(b, '.');
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    std::int64_t x = 0;
    std::int64_t y = 0;
    const bool x_number = ParseInteger(left[i], x);
    const bool y_number = ParseInteger(right[i], y);
    if (x_number && y_number) {
      if (x != y) return x < y ? -1 : 1;
    } else if (x_number != y_number) {
      return x_number ? -1 : 1;
    } else if (const int c = left[i].compare(right[i]); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  if (left.size() == right.size()) return 0;
  return left.size() < right.size() ? -1 : 1;
}

}  // namespace

std::string Version::String() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!prerelease.empty()) text += "-" + prerelease;
  return text;
}

int Version::Compare(const Version& other) const {
  for (auto [a, b] : {std::pair{major, other.major}, std::pair{minor, other.minor},
                      std::pair{patch, other.patch}}) {
    if (a != b) return a < b ? -1 : 1;
  }
  return ComparePrerelease(prerelease, other.prerelease);
}

l10n::Result<Version> ParseVersion(std::string_view input) {
  const auto refuse = [input] {
    return std::unexpected(l10n::Error::Annotated(kInvalidVersion, base::Quote(input)));
  };
  std::string_view text = base::TrimSpace(input);
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  Version version;
  const auto hyphen = text.find('-');
  std::string_view core = text.substr(0, hyphen);
  if (hyphen != std::string_view::npos) {
    version.prerelease = std::string(text.substr(hyphen + 1));
    if (version.prerelease.empty()) return refuse();
  }
  const auto parts = Split(core, '.');
  if (parts.size() != 3) return refuse();
  if (!ParsePart(parts[0], version.major) || !ParsePart(parts[1], version.minor) ||
      !ParsePart(parts[2], version.patch)) {
    return refuse();
  }
  return version;
}

}  // namespace dravo::update
