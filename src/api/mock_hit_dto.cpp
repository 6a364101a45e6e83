/*
 * Copies mock journal records into the objects that the front end receives. Only the hit list
 * needs data from outside the journal: the start of a chaos run, looked up by server and seed.
 */
#include "api/mock_hit_dto.h"

namespace dravo::api {

std::vector<MockHitDTO> ToMockHitDTOs(const std::vector<app::MockHit>& hits,
                                      const RunStartsSource& run_starts) {
  std::vector<MockHitDTO> out;
  out.reserve(hits.size());
  // The outer optional records whether the source was asked, while the lookup inside may itself be
  // null. A source that gave a null lookup is therefore not asked again for later hits.
  std::optional<app::RunStartLookup> lookup;
  for (const auto& hit : hits) {
    MockHitDTO dto{.sequence = hit.sequence,
                   .server_id = hit.server_id,
                   .server_sequence = hit.server_sequence,
                   .at = hit.at,
                   .client = hit.client,
                   .method = hit.method,
                   .path = hit.path,
                   .query = hit.query,
                   .cut = hit.cut,
                   .status = hit.status,
                   .outcome = hit.outcome,
                   .secure = hit.secure,
                   .endpoint_id = hit.endpoint_id,
                   .endpoint = hit.endpoint,
                   .duration_ms = hit.duration_ms,
                   .chaos = ToExchangeChaosDTO(hit.chaos),
                   .response = hit.HasResponse()};
    // A hit without chaos, or with chaos but no seed, has no run to look up.
    if (dto.chaos && !dto.chaos->seed.empty()) {
      if (!lookup) lookup = run_starts ? run_starts() : app::RunStartLookup{};
      // A mock server's runs are recorded under the server's identifier.
      if (*lookup) dto.chaos->run_started_at = (*lookup)(hit.server_id, dto.chaos->seed);
    }
    out.push_back(std::move(dto));
  }
  return out;
}

std::vector<MockHitsNotKeptDTO> ToMockHitsNotKeptDTOs(
    const std::vector<app::MockHitsNotKept>& counts) {
  std::vector<MockHitsNotKeptDTO> out;
  out.reserve(counts.size());
  for (const auto& count : counts)
    out.push_back({.server_id = count.server_id, .count = count.count});
  return out;
}

MockHitResponseDTO ToMockHitResponseDTO(const app::MockHitResponse& response) {
  // A body that was not kept becomes empty bytes here, so the front end must read bodyMissing to
  // tell it from a response that was empty. The size comes from the record and not from these
  // bytes.
  Preview kept{.bytes = response.body ? *response.body : std::string(), .complete = true};
  return MockHitResponseDTO{
      .sequence = response.sequence,
      .headers = ToHeaderEntries(response.header),
      .body = ToBodyDTO(kept, response.size, response.media_type, response.kind, false),
      .body_missing = response.missing.String(),
      .limit_bytes = response.limit};
}

}  // namespace dravo::api
