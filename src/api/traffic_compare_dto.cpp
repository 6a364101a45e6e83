#include "api/traffic_compare_dto.h"

#include <algorithm>
#include <string_view>

#include "api/traffic_detail_dto.h"

namespace dravo::api {

CompareStructureDTO ToCompareStructureDTO(const std::optional<app::StructureDiff>& structure) {
  CompareStructureDTO out;
  if (!structure) return out;
  out.available = true;
  out.partial = structure->partial;
  out.same = structure->same;
  // The structural comparison does not list its field changes yet; when it does, each becomes
  // a field row here ("missing" written "removed", type sets listed in bit order).
  return out;
}

ExchangeCompareDTO ToCompareDTO(const app::ExchangeComparison& comparison) {
  ExchangeCompareDTO out;
  out.a = ToDetailSummaryDTO(comparison.a);
  out.b = ToDetailSummaryDTO(comparison.b);
  out.same = comparison.result.same;
  out.partial = comparison.result.partial;
  out.structure = ToCompareStructureDTO(comparison.structure);
  // The line comparison reports only its mode so far; two sides that are the same have the
  // same bodies.
  out.text.mode = comparison.result.mode;
  out.text.same = comparison.result.same;
  out.headers.status_a = comparison.a.status_code;
  out.headers.status_b = comparison.b.status_code;
  out.headers.status_text_a = StatusText(comparison.a.status_code);
  out.headers.status_text_b = StatusText(comparison.b.status_code);
  out.headers.status_same = comparison.a.status_code == comparison.b.status_code;
  return out;
}

}  // namespace dravo::api
