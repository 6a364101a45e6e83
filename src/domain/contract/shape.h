#pragma once

// Response shapes: the field paths of a JSON body with their types, counts and examples.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/json.h"
#include "domain/contract/types.h"
#include "l10n/error.h"

namespace dravo::contract {

// What a shape knows about one path.
struct Field {
  std::string path;
  Types types;
  std::int64_t count = 0;
  // For a member of an array item or "{key}" value (at any depth): how often the parent was an
  // object, so that the member reads as present in `count` of `of` objects; 0 otherwise.
  std::int64_t of = 0;
  // A member missing from at least one of its parent objects.
  bool optional = false;
  // One example per scalar type seen, under the type's name.
  std::map<std::string, std::string> examples;
  // The type of the first non-null value; empty when only null was seen.
  Types first;

  // The example of the first type of the set, in bit order, that has one; empty when none.
  std::string Example(Types types) const;

  static constexpr auto JsonFields() {
    namespace j = base::json;
    return std::make_tuple(j::Member("path", &Field::path), j::Member("types", &Field::types),
                           j::Member("count", &Field::count),
                           j::Member("of", &Field::of, j::kOmitEmpty),
                           j::Member("optional", &Field::optional, j::kOmitEmpty),
                           j::Member("examples", &Field::examples, j::kOmitEmpty),
                           j::Member("first", &Field::first, j::kOmitEmpty));
  }
  friend bool operator==(const Field&, const Field&) = default;
};

// Why a shape may lack paths.
struct Partial {
  bool body = false;   // the body was cut at the read limit
  bool depth = false;  // nesting below the depth limit was skipped
  bool paths = false;  // the path limit was reached

  bool Any() const { return body || depth || paths; }

  static constexpr auto JsonFields() {
    namespace j = base::json;
    return std::make_tuple(j::Member("body", &Partial::body, j::kOmitEmpty),
                           j::Member("depth", &Partial::depth, j::kOmitEmpty),
                           j::Member("paths", &Partial::paths, j::kOmitEmpty));
  }
  friend bool operator==(const Partial&, const Partial&) = default;
};

struct Shape {
  // In order of first appearance in the body, the root first.
  std::vector<contract::Field> fields;
  Partial partial;

  // The first field with exactly that path and true; an empty field and false when none.
  std::pair<contract::Field, bool> Field(std::string_view path) const;
  // Paths of the fields that hold embedded JSON and are not inside embedded JSON themselves.
  std::vector<std::string> EmbeddedCarriers() const;
  // The shape without embedded JSON: paths inside it dropped, json read as string.
  Shape Plain() const;

  static constexpr auto JsonFields() {
    namespace j = base::json;
    return std::make_tuple(j::Member("fields", &Shape::fields),
                           j::Member("partial", &Shape::partial));
  }
  friend bool operator==(const Shape&, const Shape&) = default;
};

// The most of a body that Parse reads.
inline constexpr std::size_t kReadLimit = 8 << 20;
// Distinct paths per shape.
inline constexpr std::size_t kMaxPaths = 2000;
// Containers opened at this level are recorded without their content.
inline constexpr int kMaxLevel = 32;
// Code points (strings) or bytes (numbers) kept of an example before "…".
inline constexpr std::size_t kExampleLength = 64;

// A body stream: fills the buffer from the start and gives the bytes placed, 0 at the end of
// input, or a read error.
using ReadFunc = std::function<l10n::Result<std::size_t>(std::span<char> buffer)>;

// Feeds the body's pieces until the feed declines one or kReadLimit bytes were read; then tells
// whether the body is cut: it went on past the limit, or `captured_cut` says the proxy cut it
// when it was recorded (false whenever the feed stopped early).
l10n::Result<bool> ReadCapped(const ReadFunc& body,
                              const std::function<bool(std::string_view)>& feed,
                              bool captured_cut = false);

// The shape of a response body read from a stream (at most kReadLimit bytes and one more).
// kNotJSON for a body that is not one JSON document; a read error is returned unchanged. A body
// that `cut` says the capture stopped short of its end reads like one cut at the limit: an
// incomplete document gives the shape of what arrived, marked partial.
l10n::Result<Shape> Parse(const ReadFunc& body, bool cut = false);
// The same over bytes in memory.
l10n::Result<Shape> Parse(std::string_view body);

// Whether the first character other than blanks is "{" or "[".
bool StartsContainer(std::string_view text);

// Reads a stored shape or type set; an unknown type name gives kUnknownType, other faults the
// JSON reader's error.
l10n::Result<Shape> DecodeShape(std::string_view json);
l10n::Result<Types> DecodeTypes(std::string_view json);

}  // namespace dravo::contract
