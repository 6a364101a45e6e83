#pragma once

// Text search over notes: a case-insensitive substring match per line, with a snippet around
// the first match of each line. Positions are counted in code points, so a snippet never ends
// inside a character.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "domain/notes/notes.h"

namespace dravo::notes {

inline constexpr std::size_t kMaxQueryLength = 200;  // code points
inline constexpr std::size_t kMaxHits = 3;
inline constexpr std::size_t kSnippetContext = 60;  // code points on each side of the match

// The query trimmed and lower-cased; empty when that leaves nothing or more than
// kMaxQueryLength characters, which finds nothing.
std::string SearchQuery(std::string_view query);
// The first kMaxHits lines of the text (split at line feeds) whose lower-cased form contains
// the lowered query.
std::vector<SearchHit> FindHits(std::string_view text, std::string_view lowered_query);
// The line from kSnippetContext characters before the match to as many after it, trimmed, with
// "…" where text was cut off; `start` and `length` in code points.
std::string Snippet(std::string_view line, std::size_t start, std::size_t length);
// Name matches first, then by lower-cased path; stable.
void SortResults(std::vector<SearchResult>& results);

}  // namespace dravo::notes
