#pragma once

// The body lines of a report card: an excerpt of a JSON body with gap rows where lines were
// left out and a last row when the body was cut.

#include <string>
#include <string_view>
#include <vector>

#include "domain/contract/outline.h"

namespace dravo::htmlreport {

struct Line {
  int number = 0;
  std::string indent{};
  std::string key{};
  std::string value{};
  // "z", "n", "s" or "l" for a null, number, string or boolean value; empty otherwise.
  std::string class_name{};
  // The type of a classed value, shown in its place on a page in its types-only mode.
  std::string type{};
  bool comma = false;
  bool marked = false;
  // The text of a gap row; a gap row has nothing else.
  std::string gap{};

  friend bool operator==(const Line&, const Line&) = default;
};

// The excerpt's lines in a language (empty: the current one).
std::vector<Line> ExcerptLinesIn(std::string_view lang, const contract::Excerpt& excerpt);
// The excerpt's lines in the current language.
inline std::vector<Line> ExcerptLines(const contract::Excerpt& excerpt) {
  return ExcerptLinesIn({}, excerpt);
}

}  // namespace dravo::htmlreport
