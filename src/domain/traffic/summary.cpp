#include "domain/traffic/summary.h"

#include <algorithm>

namespace dravo::traffic {

EmbeddedJSON NewEmbeddedJSON(const std::vector<std::string>& paths) {
  EmbeddedJSON out;
  out.total = static_cast<int>(paths.size());
  out.paths.assign(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(
                                                      std::min<std::size_t>(paths.size(), 3)));
  return out;
}

bool Summary::HasMark(const Mark& mark) const {
  if (mark == kMarkMock) return mock.Applied();
  if (mark == kMarkChaos) return chaos.Applied();
  if (mark == kMarkDrift) return drift.count > 0;
  if (mark == kMarkEmbeddedJSON) return embedded_json.total > 0;
  return false;
}

void Summary::MarkChaos() {
  chaos_error = chaos.Error().has_value();
  if (auto network = chaos.Network()) chaos_network = network->network;
}

std::optional<ResponseDetail> Detail::ChaosUpstream() const {
  auto failed = chaos.Failed();
  if (!failed || failed->moment != kMomentAfter || !upstream) return std::nullopt;
  return upstream;
}

Summary Record::Summary() const {
  traffic::Summary row = exchange.Summary(sequence);
  row.bookmark = bookmark;
  return row;
}

}  // namespace dravo::traffic
