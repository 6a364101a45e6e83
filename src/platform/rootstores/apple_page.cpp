#include <re2/re2.h>

#include <cctype>
#include <string>

#include "base/strings.h"
#include "platform/rootstores/parsers.h"

namespace dravo::rootstores {

namespace {

const RE2& Heading() {
  static const RE2 re("(?is)<h[1-6][^>]*>(.*?)</h[1-6]>");
  return re;
}

const RE2& Tag() {
  static const RE2 re("<[^>]+>");
  return re;
}

const RE2& FingerprintPairs() {
  static const RE2 re(R"(\b(?:[0-9A-Fa-f]{2}\s+){31}[0-9A-Fa-f]{2}\b)");
  return re;
}

std::string Blanked(std::string_view page) {
  std::string text;
  text.reserve(page.size());
  for (std::size_t i = 0; i < page.size();) {
    if (page.compare(i, 6, "&nbsp;") == 0) {
      text += ' ';
      i += 6;
    } else if (page.compare(i, 2, "\xC2\xA0") == 0) {
      text += ' ';
      i += 2;
    } else {
      text += page[i++];
    }
  }
  return text;
}

bool Mentions(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

l10n::Result<std::set<std::string>> ParseApplePage(std::string_view page) {
  const std::string text = Blanked(page);
  const re2::StringPiece whole(text);
  std::size_t begin = std::string::npos;
  std::size_t end = text.size();
  std::size_t at = 0;
  re2::StringPiece match[2];
  while (at <= text.size() && Heading().Match(whole, at, text.size(), RE2::UNANCHORED, match, 2)) {
    const std::size_t start = static_cast<std::size_t>(match[0].data() - text.data());
    at = start + match[0].size();
    std::string title(match[1].data(), match[1].size());
    RE2::GlobalReplace(&title, Tag(), "");
    title = base::AsciiLower(title);
    if (begin == std::string::npos) {
      if (Mentions(title, {"trusted certificates", "included root"})) begin = at;
    } else if (Mentions(title, {"always ask", "blocked", "footer"})) {
      end = start;
      break;
    }
  }
  if (begin == std::string::npos) {
    return std::unexpected(
        l10n::Error::New("platform.truststores.error.trusted-roots-section-not-found"));
  }
  std::set<std::string> fingerprints;
  at = begin;
  while (at < end && FingerprintPairs().Match(whole, at, end, RE2::UNANCHORED, match, 1)) {
    std::string digits;
    for (char c : std::string_view(match[0].data(), match[0].size())) {
      if (std::isxdigit(static_cast<unsigned char>(c)))
        digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    fingerprints.insert(std::move(digits));
    at = static_cast<std::size_t>(match[0].data() - text.data()) + match[0].size();
  }
  if (fingerprints.size() < static_cast<std::size_t>(kMinFingerprints)) {
    return std::unexpected(
        l10n::Error::New("platform.truststores.error.only-fingerprints-found-page-format",
                         {{"count", static_cast<std::int64_t>(fingerprints.size())}}));
  }
  return fingerprints;
}

}  // namespace dravo::rootstores
