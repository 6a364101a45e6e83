#include "domain/traffic/chaos.h"

#include <cmath>

namespace dravo::traffic {
namespace {

std::optional<ChaosEffect> First(const std::vector<ChaosEffect>& effects,
                                 const ChaosEffectKind& kind) {
  for (const auto& effect : effects) {
    if (effect.kind == kind) return effect;
  }
  return std::nullopt;
}

// Seconds to one decimal place, halves away from zero; negative durations count as 0.
double ChaosSeconds(std::chrono::nanoseconds d) {
  if (d.count() < 0) return 0;
  double seconds = std::chrono::duration<double>(d).count();
  return std::round(seconds * 10) / 10;
}

// Sizes from 9.95 on are whole numbers; smaller ones keep one decimal place.
double ChaosSize(double value) {
  if (value >= 9.95) return std::round(value);
  return std::round(value * 10) / 10;
}

Failure ChaosFailure(std::string key, const l10n::Args& args = {}) {
  return Failure{std::string(kStageChaos), l10n::Phrase::New(std::move(key), args)};
}

}  // namespace

std::optional<ChaosEffect> ChaosRef::Error() const { return First(effects, kEffectError); }

std::optional<ChaosEffect> ChaosRef::Network() const { return First(effects, kEffectNetwork); }

std::optional<ChaosEffect> ChaosRef::Speed() const { return First(effects, kEffectSpeed); }

std::optional<ChaosEffect> ChaosRef::Failed() const {
  if (auto network = Network()) return network;
  return Error();
}

Failure ChaosHangOutcome(const ChaosHangReason& reason, std::chrono::nanoseconds held) {
  if (reason == kHangStop) return ChaosStopFailure(held);
  if (reason == kHangClient) return ChaosGaveUpFailure(held);
  return ChaosHangFailure(held);
}

Failure ChaosHangFailure(std::chrono::nanoseconds held) {
  return ChaosFailure("domain.traffic.chaos.held", {{"s", ChaosSeconds(held)}});
}

Failure ChaosGaveUpFailure(std::chrono::nanoseconds held) {
  return ChaosFailure("domain.traffic.chaos.gave-up", {{"s", ChaosSeconds(held)}});
}

Failure ChaosStopFailure(std::chrono::nanoseconds held) {
  if (held.count() <= 0) return ChaosFailure("domain.traffic.chaos.stopped-untimed");
  return ChaosFailure("domain.traffic.chaos.stopped", {{"s", ChaosSeconds(held)}});
}

Failure ChaosCutFailure(std::int64_t bytes) {
  static constexpr const char* kKeys[] = {
      "domain.traffic.chaos.cut.bytes", "domain.traffic.chaos.cut.kilobytes",
      "domain.traffic.chaos.cut.megabytes", "domain.traffic.chaos.cut.gigabytes"};
  double value = bytes < 0 ? 0 : static_cast<double>(bytes);
  int unit = 0;
  // The rounded value decides, so 1023.6 KB moves on and shows as 1 MB.
  while (std::round(value) >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  if (unit > 0) value = ChaosSize(value);
  return ChaosFailure(kKeys[unit], {{"size", value}});
}

Failure ChaosDropFailure() { return ChaosFailure("domain.traffic.chaos.dropped"); }

StoppedHang StopHang(const std::vector<ChaosEffect>& effects) {
  StoppedHang out;
  for (std::size_t i = 0; i < effects.size(); ++i) {
    if (effects[i].kind != kEffectNetwork || effects[i].network != kNetworkHang) continue;
    out.effects = effects;
    out.effects[i].reason = kHangStop;
    out.failure = ChaosStopFailure(std::chrono::milliseconds(effects[i].ms));
    out.found = true;
    return out;
  }
  out.effects = effects;
  return out;
}

}  // namespace dravo::traffic
