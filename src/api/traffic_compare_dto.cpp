/*
 * Turns the result of comparing two exchanges into the types sent to the front end. ToCompareDTO
 * is the entry point and fills the summaries, structure, text and headers from separate
 * converters. They copy what was already computed, turning enums into names and adding status
 * texts, and compare nothing themselves. The output owns its strings, so it does not depend on the
 * comparison afterwards.
 */
#include "api/traffic_compare_dto.h"

#include <string_view>

#include "api/traffic_detail_dto.h"

namespace dravo::api {
namespace {

// Names yields views, and each is copied into a string the DTO owns.
std::vector<std::string> TypeNames(contract::Types types) {
  std::vector<std::string> out;
  for (std::string_view name : types.Names()) out.emplace_back(name);
  return out;
}

CompareCellDTO ToCellDTO(const diff::Cell& cell) {
  CompareCellDTO out{.line = cell.line, .parts = {}, .cut = cell.cut, .root = cell.root};
  out.parts.reserve(cell.parts.size());
  for (const auto& part : cell.parts) {
    out.parts.push_back({.text = part.text, .changed = part.changed});
  }
  return out;
}

CompareTextDTO ToTextDTO(const diff::Text& text) {
  CompareTextDTO out{.mode = std::string(diff::ModeName(text.mode)),
                     .same = text.same,
                     .changes = text.changes,
                     .lines_a = text.lines_a,
                     .lines_b = text.lines_b,
                     .hunks = {},
                     .trailing = text.trailing,
                     .complete = text.complete,
                     .truncated = text.truncated,
                     .approximate = text.approximate,
                     .shape_changes = text.shape_changes};
  out.hunks.reserve(text.hunks.size());
  for (const auto& hunk : text.hunks) {
    // The reference stays valid through the iteration, since the next hunk is added only after
    // this one is filled.
    CompareHunkDTO& to = out.hunks.emplace_back();
    to.skipped = hunk.skipped;
    to.rows.reserve(hunk.rows.size());
    for (const auto& row : hunk.rows) {
      CompareRowDTO& r = to.rows.emplace_back();
      r.kind = std::string(diff::RowKindName(row.kind));
      // A side without a cell stays nullopt, so the page can tell a missing line from an empty
      // one.
      if (row.a) r.a = ToCellDTO(*row.a);
      if (row.b) r.b = ToCellDTO(*row.b);
      // Only the index of the change is carried over; it ties the row to an entry of the
      // structure's changes.
      if (row.shape) r.shape = row.shape->change;
    }
  }
  return out;
}

CompareHeadersDTO ToHeadersDTO(const diff::Headers& headers) {
  CompareHeadersDTO out{.status_a = headers.status_a,
                        .status_b = headers.status_b,
                        .status_text_a = StatusText(headers.status_a),
                        .status_text_b = StatusText(headers.status_b),
                        .status_same = headers.StatusSame(),
                        .rows = {},
                        .changes = headers.changes};
  out.rows.reserve(headers.rows.size());
  for (const auto& row : headers.rows) {
    out.rows.push_back({.name = row.name,
                        .a = row.a,
                        .b = row.b,
                        .kind = std::string(diff::HeaderKindName(row.kind)),
                        .volatile_ = row.is_volatile});
  }
  return out;
}

}  // namespace

CompareStructureDTO ToCompareStructureDTO(const std::optional<contract::ResponseDiff>& structure) {
  CompareStructureDTO out;
  // Without a structural diff, available stays false and the zero counts say nothing about the
  // bodies.
  if (!structure) return out;
  out.available = true;
  out.partial = structure->partial;
  out.same = structure->same;
  out.changes.reserve(structure->changes.size());
  for (const auto& change : structure->changes) {
    out.changes.push_back(
        {.path = change.path,
         .kind = change.kind == contract::kChangeMissing ? "removed" : change.kind,
         .was = TypeNames(change.was),
         .now = TypeNames(change.now),
         .a = change.was_example,
         .b = change.now_example});
  }
  return out;
}

ExchangeCompareDTO ToCompareDTO(const app::ExchangeComparison& comparison) {
  ExchangeCompareDTO out;
  out.a = ToDetailSummaryDTO(comparison.a);
  out.b = ToDetailSummaryDTO(comparison.b);
  // These two describe the whole comparison; the structure carries a partial flag of its own.
  out.same = comparison.result.same;
  out.partial = comparison.result.partial;
  out.structure = ToCompareStructureDTO(comparison.structure);
  out.text = ToTextDTO(comparison.result.text);
  out.headers = ToHeadersDTO(comparison.result.headers);
  return out;
}

}  // namespace dravo::api
