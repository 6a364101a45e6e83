/*
 * Converts the record of chaos applied to an exchange into the form the API hands out, or into
 * nothing when none was applied.
 */
#include "api/exchange_chaos_dto.h"

namespace dravo::api {

std::optional<ExchangeChaosDTO> ToExchangeChaosDTO(const traffic::ChaosRef& chaos) {
  // An empty optional, rather than a DTO with blank fields, tells the caller that the exchange was
  // left alone.
  if (!chaos.Applied()) return std::nullopt;
  // The run's start time is not taken from the reference and stays empty in the result.
  ExchangeChaosDTO out{.profile_id = chaos.profile_id,
                       .profile_name = chaos.profile_name,
                       .rule_id = chaos.rule_id,
                       .rule_label = chaos.rule_label,
                       .seed = chaos.seed,
                       .sequence = chaos.sequence,
                       .run_started_at = std::nullopt,
                       .effects = {}};
  out.effects.reserve(chaos.effects.size());
  for (const auto& e : chaos.effects) {
    // The order of the effects is kept. Kind, moment, network and reason go out as text; the other
    // values are passed on unchanged.
    out.effects.push_back({.kind = e.kind.String(),
                           .ms = e.ms,
                           .status = e.status,
                           .moment = e.moment.String(),
                           .retry_after_sec = e.retry_after_sec,
                           .network = e.network.String(),
                           .reason = e.reason.String(),
                           .bytes = e.bytes,
                           .total_bytes = e.total_bytes,
                           .limit_ms = e.limit_ms,
                           .preset = e.preset,
                           .down_kbps = e.down_kbps,
                           .up_kbps = e.up_kbps,
                           .latency_ms = e.latency_ms});
  }
  return out;
}

}  // namespace dravo::api
