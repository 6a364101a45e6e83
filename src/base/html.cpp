#include "base/html.h"

namespace dravo::base {

void MarkupEscapes::Append(std::string& out, std::string_view text) const {
  // Runs of kept bytes go in at once.
  std::size_t kept = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const std::string_view replacement = with_[static_cast<unsigned char>(text[at])];
    if (replacement.empty()) continue;
    out.append(text.substr(kept, at - kept));
    out.append(replacement);
    kept = at + 1;
  }
  out.append(text.substr(kept));
}

namespace {

constexpr MarkupEscapes kHtml{{'"', "&#34;"}, {'\'', "&#39;"}, {'\0', "\xEF\xBF\xBD"}};

}  // namespace

void AppendEscapedHtml(std::string& out, std::string_view text) { kHtml.Append(out, text); }

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedHtml(out, text);
  return out;
}

}  // namespace dravo::base
