#pragma once

// The comparison of two recorded responses, A and B: their bodies line by line (JSON bodies in a
// canonical form whose lines know their field path) and their status and headers name by name.
// Pure functions of their inputs; the only failure is cancellation.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/traffic/header.h"
#include "l10n/error.h"

namespace dravo::diff {

// ---- Input ---------------------------------------------------------------------------------

// One response as the caller read it from the store.
struct Side {
  int status = 0;  // 0 when there is none
  traffic::Header headers{};
  std::string body{};  // possibly cut
  bool binary = false;
  bool partial = false;    // the body was cut to the length compared
  bool truncated = false;  // the body was recorded only in part
};

// ---- Body comparison -----------------------------------------------------------------------

enum class Mode { kBinary, kEmpty, kText, kJson };
// "binary", "empty", "text" or "json".
std::string_view ModeName(Mode mode);

enum class RowKind { kEqual, kChanged, kRemoved, kAdded };
// "equal", "changed", "removed" or "added".
std::string_view RowKindName(RowKind kind);

// The JSON kind of a line's value; kNone outside JSON mode.
enum class ValueKind : std::uint8_t { kNone, kObject, kArray, kString, kNumber, kBoolean, kNull };
// "", "object", "array", "string", "number", "boolean" or "null".
std::string_view ValueKindName(ValueKind kind);

struct Part {
  std::string text{};
  bool changed = false;

  friend bool operator==(const Part&, const Part&) = default;
};

// One side of a row.
struct Cell {
  int line = 0;               // 1-based, in that side's canonical form
  std::vector<Part> parts{};  // empty for an empty line
  bool cut = false;           // only the first 1000 code points remain
  std::string path{};         // JSON mode: field path of the line's value
  ValueKind value = ValueKind::kNone;
  std::string root{};  // the path, when the line begins a value expanded from a string

  friend bool operator==(const Cell&, const Cell&) = default;
};

// A row's link to the structure comparison: the index of one of its changes.
struct Shape {
  int change = 0;

  friend bool operator==(const Shape&, const Shape&) = default;
};

struct Row {
  RowKind kind = RowKind::kEqual;
  std::optional<Cell> a{};  // absent for "added"
  std::optional<Cell> b{};  // absent for "removed"
  std::optional<Shape> shape{};

  friend bool operator==(const Row&, const Row&) = default;
};

struct Hunk {
  int skipped = 0;  // equal lines left out just before this hunk
  std::vector<Row> rows{};

  friend bool operator==(const Hunk&, const Hunk&) = default;
};

// Answers which structure change concerns a field path and JSON kind name as they appear in
// response B (After) or response A (Before).
class ShapeLookup {
 public:
  virtual ~ShapeLookup() = default;
  virtual std::optional<int> After(std::string_view path, std::string_view kind) const = 0;
  virtual std::optional<int> Before(std::string_view path, std::string_view kind) const = 0;
};

struct Text {
  Mode mode = Mode::kBinary;
  bool same = false;  // binary: the bytes are equal; otherwise no change block
  int changes = 0;    // change blocks, counted before any line is left out
  int lines_a = 0;
  int lines_b = 0;
  std::vector<Hunk> hunks{};
  int trailing = 0;          // equal lines not shown after the last hunk
  bool complete = false;     // every row is shown
  bool truncated = false;    // the row limit was reached
  bool approximate = false;  // the line diff hit its edit limit
  int shape_changes = 0;     // places linked to structure changes, set by MarkShapes

  // Links the changed rows of a JSON comparison to structure changes and counts the places
  // (runs of consecutive linked rows within a hunk). Other modes only get shape_changes 0.
  void MarkShapes(const ShapeLookup& lookup);

  friend bool operator==(const Text&, const Text&) = default;
};

inline constexpr int kMaxRows = 5000;
inline constexpr int kMaxCellChars = 1000;
inline constexpr int kEditLimit = 2000;

l10n::Result<Text> CompareText(const base::Context& ctx, std::string_view body_a, bool binary_a,
                               std::string_view body_b, bool binary_b);

// ---- Status and headers --------------------------------------------------------------------

enum class HeaderKind { kAdded, kRemoved, kChanged, kSame };
// "added", "removed", "changed" or "same".
std::string_view HeaderKindName(HeaderKind kind);

struct HeaderRow {
  std::string name{};            // the spelling shown
  std::vector<std::string> a{};  // empty where the header is absent
  std::vector<std::string> b{};
  HeaderKind kind = HeaderKind::kSame;
  bool is_volatile = false;  // differs in every response: shown, never counted

  friend bool operator==(const HeaderRow&, const HeaderRow&) = default;
};

struct Headers {
  int status_a = 0;
  int status_b = 0;
  std::vector<HeaderRow> rows{};  // by lower-case name
  int changes = 0;

  bool StatusSame() const { return status_a == status_b; }

  friend bool operator==(const Headers&, const Headers&) = default;
};

Headers CompareHeaders(int status_a, const traffic::Header& headers_a, int status_b,
                       const traffic::Header& headers_b);
bool IsVolatileHeader(std::string_view name);

// ---- Both ----------------------------------------------------------------------------------

struct Result {
  bool same = false;     // not partial, the same text and no counted header change
  bool partial = false;  // a body was cut or recorded only in part
  Text text{};
  Headers headers{};
  bool cut = false;        // a body was cut to the length compared
  bool truncated = false;  // a body was recorded only in part

  friend bool operator==(const Result&, const Result&) = default;
};

l10n::Result<Result> Exchanges(const base::Context& ctx, const Side& a, const Side& b);

// ---- Line diff -----------------------------------------------------------------------------

enum class Op : std::uint8_t { kEqual = 0, kDelete = 1, kInsert = 2 };

// A stretch of the line diff: equal lines, lines of A only (delete) or lines of B only (insert).
struct Run {
  Op op = Op::kEqual;
  int a_start = 0;  // 0-based
  int b_start = 0;
  int count = 0;

  friend bool operator==(const Run&, const Run&) = default;
};

struct LineDiff {
  std::vector<Run> runs{};
  bool approximate = false;  // the edit limit was hit and the middle is one replaced block

  friend bool operator==(const LineDiff&, const LineDiff&) = default;
};

// The line diff of CompareText, with the edit limit kEditLimit.
l10n::Result<LineDiff> Lines(const base::Context& ctx, std::span<const std::string> a,
                             std::span<const std::string> b);

// ---- Origin --------------------------------------------------------------------------------

struct Origin {
  bool host_differs = false;    // without regard to letter case
  bool server_differs = false;  // only when both addresses are known; exactly
};

Origin CompareOrigin(std::string_view host_a, std::string_view server_a, std::string_view host_b,
                     std::string_view server_b);

}  // namespace dravo::diff
