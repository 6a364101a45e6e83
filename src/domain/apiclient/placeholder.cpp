#include "domain/apiclient/placeholder.h"

#include <re2/re2.h>

namespace dravo::apiclient {

const re2::RE2& PlaceholderPattern() {
  // \w, \s and the class stay ASCII: RE2 reads Perl classes as ASCII.
  static const re2::RE2 pattern(R"(\{\{\s*(%?)([\w.$-]+)\s*\}\})");
  return pattern;
}

std::string_view ForEachPlaceholder(
    std::string_view text,
    const std::function<void(std::string_view before, const Placeholder&)>& visit) {
  const re2::RE2& pattern = PlaceholderPattern();
  std::string_view rest = text;
  re2::StringPiece groups[3];
  while (!rest.empty() && pattern.Match(rest, 0, rest.size(), re2::RE2::UNANCHORED, groups, 3)) {
    std::string_view whole(groups[0].data(), groups[0].size());
    std::size_t start = static_cast<std::size_t>(whole.data() - rest.data());
    visit(rest.substr(0, start), Placeholder{whole, !groups[1].empty(),
                                             std::string_view(groups[2].data(), groups[2].size())});
    rest.remove_prefix(start + whole.size());
  }
  return rest;
}

}  // namespace dravo::apiclient
