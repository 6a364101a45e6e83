/*
 * Defines the JSON shape of a comparison between two exchanges, nested from the whole result down
 * to a single piece of a line. Throughout, a is the first exchange and b the second. Each type
 * lists its keys in JsonFields, and those strings are what the front end reads, so a member can be
 * renamed freely while its key must stay. The types hold values only and are filled by the two
 * converters declared at the end.
 */
#pragma once

// Two recorded exchanges compared: their summaries, the structure of two JSON bodies, the text of
// the bodies and the headers side by side.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/traffic_list_dto.h"
#include "app/session.h"
#include "base/json.h"

namespace dravo::api {

// One difference at a path inside the JSON bodies. The types on each side are lists, because one
// place can hold several, for example objects in an array whose field is sometimes a string and
// sometimes null.
struct CompareFieldDTO {
  std::string path;
  std::string kind;  // "type", "null", "removed", "added" or "value"
  std::vector<std::string> was;
  std::vector<std::string> now;
  // Example values from the two sides, next to the type names in was and now.
  std::string a;
  std::string b;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using F = CompareFieldDTO;
    return std::tuple{Member("path", &F::path), Member("kind", &F::kind), Member("was", &F::was),
                      Member("now", &F::now),   Member("a", &F::a),       Member("b", &F::b)};
  }
};

struct CompareStructureDTO {
  // While this is false the other members keep their defaults, so an empty list of changes must
  // not be read as equal bodies.
  bool available = false;  // both bodies were JSON and parsed
  bool partial = false;
  std::vector<CompareFieldDTO> changes;
  // A count, unlike the boolean same of the text and of the whole comparison.
  int same = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using S = CompareStructureDTO;
    return std::tuple{Member("available", &S::available), Member("partial", &S::partial),
                      Member("changes", &S::changes), Member("same", &S::same)};
  }
};

// A line is sent in pieces, each marked as changed or not, so that the page can highlight a
// difference within the line.
struct ComparePartDTO {
  std::string text;
  bool changed = false;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("text", &ComparePartDTO::text),
                      Member("changed", &ComparePartDTO::changed)};
  }
};

struct CompareCellDTO {
  int line = 0;
  std::vector<ComparePartDTO> parts;
  bool cut = false;
  std::string root;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using C = CompareCellDTO;
    return std::tuple{Member("line", &C::line), Member("parts", &C::parts), Member("cut", &C::cut),
                      Member("root", &C::root)};
  }
};

struct CompareRowDTO {
  std::string kind;  // "equal", "changed", "removed" or "added"
  // Either side can be absent, and absence is distinct from a cell with empty text.
  std::optional<CompareCellDTO> a;
  std::optional<CompareCellDTO> b;
  std::optional<int> shape;  // index into the structure's changes

  static constexpr auto JsonFields() {
    using base::json::Member;
    using R = CompareRowDTO;
    return std::tuple{Member("kind", &R::kind), Member("a", &R::a), Member("b", &R::b),
                      Member("shape", &R::shape)};
  }
};

// Rows come grouped in hunks, each with its own skipped count, in the order the comparison
// produced them.
struct CompareHunkDTO {
  int skipped = 0;
  std::vector<CompareRowDTO> rows;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("skipped", &CompareHunkDTO::skipped),
                      Member("rows", &CompareHunkDTO::rows)};
  }
};

// The flags are independent of each other: a text can be truncated, approximate or both, so a
// reader has to check each before relying on the counts.
struct CompareTextDTO {
  std::string mode;  // "empty", "json", "text" or "binary"
  bool same = false;
  int changes = 0;
  int lines_a = 0;
  int lines_b = 0;
  std::vector<CompareHunkDTO> hunks;
  int trailing = 0;
  bool complete = false;
  bool truncated = false;
  bool approximate = false;
  // Counted apart from changes above.
  int shape_changes = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using T = CompareTextDTO;
    // The keys are in camel case while the members are not, as with "linesA" for lines_a, so both
    // have to be given.
    return std::tuple{Member("mode", &T::mode),
                      Member("same", &T::same),
                      Member("changes", &T::changes),
                      Member("linesA", &T::lines_a),
                      Member("linesB", &T::lines_b),
                      Member("hunks", &T::hunks),
                      Member("trailing", &T::trailing),
                      Member("complete", &T::complete),
                      Member("truncated", &T::truncated),
                      Member("approximate", &T::approximate),
                      Member("shapeChanges", &T::shape_changes)};
  }
};

struct CompareHeaderDTO {
  std::string name;
  // Lists, because a header such as Set-Cookie may occur several times in one response.
  std::vector<std::string> a;
  std::vector<std::string> b;
  std::string kind;  // "same", "changed", "added" or "removed"
  // The underscore is there because volatile is a C++ keyword; the JSON key below goes without it.
  bool volatile_ = false;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using H = CompareHeaderDTO;
    return std::tuple{Member("name", &H::name), Member("a", &H::a), Member("b", &H::b),
                      Member("kind", &H::kind), Member("volatile", &H::volatile_)};
  }
};

struct CompareHeadersDTO {
  int status_a = 0;
  int status_b = 0;
  std::string status_text_a;
  std::string status_text_b;
  // Kept apart from the rows, so a differing status can be shown even when every header is equal.
  bool status_same = false;
  std::vector<CompareHeaderDTO> rows;
  int changes = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using H = CompareHeadersDTO;
    return std::tuple{Member("statusA", &H::status_a),
                      Member("statusB", &H::status_b),
                      Member("statusTextA", &H::status_text_a),
                      Member("statusTextB", &H::status_text_b),
                      Member("statusSame", &H::status_same),
                      Member("rows", &H::rows),
                      Member("changes", &H::changes)};
  }
};

struct ExchangeCompareDTO {
  ExchangeSummaryDTO a;
  ExchangeSummaryDTO b;
  // The verdict on the whole comparison, while text.same covers the bodies' text alone.
  bool same = false;
  bool partial = false;
  CompareStructureDTO structure;
  CompareTextDTO text;
  CompareHeadersDTO headers;

  static constexpr auto JsonFields() {
    using base::json::Member;
    using C = ExchangeCompareDTO;
    return std::tuple{Member("a", &C::a),
                      Member("b", &C::b),
                      Member("same", &C::same),
                      Member("partial", &C::partial),
                      Member("structure", &C::structure),
                      Member("text", &C::text),
                      Member("headers", &C::headers)};
  }
};

// Accepts nullopt, which gives a structure marked as unavailable rather than an error.
CompareStructureDTO ToCompareStructureDTO(const std::optional<contract::ResponseDiff>& structure);
ExchangeCompareDTO ToCompareDTO(const app::ExchangeComparison& comparison);

}  // namespace dravo::api
