#include "domain/notes/search.h"

#include <algorithm>

#include "base/strings.h"
#include "base/utf8.h"

namespace dravo::notes {

namespace {

constexpr std::string_view kEllipsis = "…";

// The byte offset of every code point of the text, and the text's size last.
std::vector<std::size_t> RuneOffsets(std::string_view text) {
  std::vector<std::size_t> offsets;
  offsets.reserve(text.size() + 1);
  for (std::size_t pos = 0; pos < text.size();) {
    offsets.push_back(pos);
    std::size_t size;
    base::utf8::Decode(text, pos, size);
    pos += size;
  }
  offsets.push_back(text.size());
  return offsets;
}

}  // namespace

std::string SearchQuery(std::string_view query) {
  std::string_view trimmed = base::TrimSpace(query);
  if (trimmed.empty() || base::utf8::Count(trimmed) > kMaxQueryLength) return {};
  return base::utf8::ToLower(trimmed);
}

std::string Snippet(std::string_view line, std::size_t start, std::size_t length) {
  const std::vector<std::size_t> offsets = RuneOffsets(line);
  const std::size_t count = offsets.size() - 1;
  start = std::min(start, count);
  const std::size_t from = start > kSnippetContext ? start - kSnippetContext : 0;
  const std::size_t to = std::min(count, start + length + kSnippetContext);
  std::string out;
  if (from > 0) out += kEllipsis;
  out += base::TrimSpace(line.substr(offsets[from], offsets[to] - offsets[from]));
  if (to < count) out += kEllipsis;
  return out;
}

std::vector<SearchHit> FindHits(std::string_view text, std::string_view lowered_query) {
  std::vector<SearchHit> hits;
  if (lowered_query.empty()) return hits;
  // Lower-casing maps each code point to one code point, so positions counted in the lowered
  // line are positions in the line itself.
  const std::size_t length = base::utf8::Count(lowered_query);
  int number = 0;
  for (std::size_t begin = 0; begin <= text.size() && hits.size() < kMaxHits;) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(begin, end - begin);
    ++number;
    const std::string lowered = base::utf8::ToLower(line);
    if (std::size_t at = lowered.find(lowered_query); at != std::string::npos) {
      const std::size_t start = base::utf8::Count(std::string_view(lowered).substr(0, at));
      hits.push_back({.line = number, .snippet = Snippet(line, start, length)});
    }
    begin = end + 1;
  }
  return hits;
}

void SortResults(std::vector<SearchResult>& results) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(results.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    keys.emplace_back(base::utf8::ToLower(results[i].path), i);
  }
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    const bool name_a = results[a.second].name_match, name_b = results[b.second].name_match;
    if (name_a != name_b) return name_a;
    return a.first < b.first;
  });
  std::vector<SearchResult> sorted;
  sorted.reserve(results.size());
  for (const auto& key : keys) sorted.push_back(std::move(results[key.second]));
  results = std::move(sorted);
}

}  // namespace dravo::notes
