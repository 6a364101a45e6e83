#pragma once

// A JSON body as pretty-printed lines of which only the marked ones and their neighbours are
// kept, and the line and column of a syntax error.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/contract/shape.h"
#include "domain/contract/types.h"
#include "l10n/error.h"

namespace dravo::contract {

// "open", "close", "empty", or the JSON type name of a scalar.
using LineKind = std::string;

struct ExcerptLine {
  // Position in the pretty-printed body from 1; 0 for a gap row.
  int number = 0;
  int depth = 0;
  // A member's name as a JSON string with quotes; empty otherwise.
  std::string key;
  std::string value;
  LineKind kind;
  Types type;
  bool comma = false;
  bool marked = false;
  // Lines a gap row stands for; 0 for a body line.
  int gap = 0;

  std::string Indent() const { return std::string(static_cast<std::size_t>(depth) * 2, ' '); }
  friend bool operator==(const ExcerptLine&, const ExcerptLine&) = default;
};

struct Excerpt {
  std::vector<ExcerptLine> lines;
  // Lines of the whole body as far as it was read.
  int total = 0;
  // Lines left out once the written-line limit was reached.
  int more = 0;
  int marked = 0;
  // The body did not end cleanly: too long, broken, or followed by more data.
  bool cut = false;
};

// Lines written to an excerpt before the rest is only counted (one more can slip in when a
// single skipped line is flushed with a kept one).
inline constexpr int kExcerptLines = 80;
// Lines shown of a body without marks.
inline constexpr int kUnmarkedLines = 6;
// Code points of a string value kept before "…".
inline constexpr std::size_t kExcerptString = 120;

using MarkedTest = std::function<bool(std::string_view path)>;

// The excerpt of a body read as a stream (at most kReadLimit bytes). kNotJSON when no JSON
// token could be read; a read error is returned unchanged.
l10n::Result<Excerpt> Outline(const ReadFunc& body, const MarkedTest& marked);
l10n::Result<Excerpt> Outline(std::string_view body, const MarkedTest& marked);

// Both counted from 1; the column counts characters.
struct Position {
  int line = 0;
  int column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// Where the body's JSON syntax error lies (at the offending character), and whether it has one.
std::pair<Position, bool> Locate(std::string_view body);

}  // namespace dravo::contract
