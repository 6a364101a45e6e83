#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "domain/traffic/failure.h"
#include "domain/traffic/vocabulary.h"

namespace dravo::traffic {

// One action of a chaos rule; the fields that do not belong to its kind stay zero.
struct ChaosEffect {
  ChaosEffectKind kind{};
  std::int64_t ms = 0;   // the time actually waited or held; the extra latency of a slowdown
  int status = 0;        // error: the status of the reply
  ChaosMoment moment{};  // error, network
  int retry_after_sec = 0;
  ChaosNetworkKind network{};
  ChaosHangReason reason{};      // network hang
  std::int64_t bytes = 0;        // cut body: bytes delivered before the cut
  std::int64_t total_bytes = 0;  // cut body: the whole size
  std::int64_t limit_ms = 0;     // network hang: the set hold time
  std::string preset{};          // speed
  int down_kbps = 0;
  int up_kbps = 0;
  int latency_ms = 0;

  friend bool operator==(const ChaosEffect&, const ChaosEffect&) = default;

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{
        Member("kind", &ChaosEffect::kind),
        Member("ms", &ChaosEffect::ms, kOmitEmpty),
        Member("status", &ChaosEffect::status, kOmitEmpty),
        Member("moment", &ChaosEffect::moment, kOmitEmpty),
        Member("retryAfterSec", &ChaosEffect::retry_after_sec, kOmitEmpty),
        Member("network", &ChaosEffect::network, kOmitEmpty),
        Member("reason", &ChaosEffect::reason, kOmitEmpty),
        Member("bytes", &ChaosEffect::bytes, kOmitEmpty),
        Member("totalBytes", &ChaosEffect::total_bytes, kOmitEmpty),
        Member("limitMs", &ChaosEffect::limit_ms, kOmitEmpty),
        Member("preset", &ChaosEffect::preset, kOmitEmpty),
        Member("downKBps", &ChaosEffect::down_kbps, kOmitEmpty),
        Member("upKBps", &ChaosEffect::up_kbps, kOmitEmpty),
        Member("latencyMs", &ChaosEffect::latency_ms, kOmitEmpty),
    };
  }
};

// The chaos rule that acted on an exchange and its effects in the order they happened.
struct ChaosRef {
  std::string profile_id{};
  std::string profile_name{};
  std::string rule_id{};
  std::string rule_label{};
  std::string seed{};          // of the seeded run, from which it can be repeated
  std::uint64_t sequence = 0;  // of this request within the run
  std::vector<ChaosEffect> effects{};

  bool Applied() const { return !rule_id.empty(); }
  std::optional<ChaosEffect> Error() const;
  std::optional<ChaosEffect> Network() const;
  std::optional<ChaosEffect> Speed() const;
  // The effect that made the exchange fail: the first network failure, else the first error.
  std::optional<ChaosEffect> Failed() const;

  friend bool operator==(const ChaosRef&, const ChaosRef&) = default;
};

// The failure of a held request by why the hold ended ("stop", "client", else the time limit).
Failure ChaosHangOutcome(const ChaosHangReason& reason, std::chrono::nanoseconds held);
Failure ChaosHangFailure(std::chrono::nanoseconds held);
Failure ChaosGaveUpFailure(std::chrono::nanoseconds held);
Failure ChaosStopFailure(std::chrono::nanoseconds held);
Failure ChaosCutFailure(std::int64_t bytes);
Failure ChaosDropFailure();

struct StoppedHang {
  std::vector<ChaosEffect> effects{};
  Failure failure{};
  bool found = false;
};

// Settles a hang that the program's stop interrupted: the first hang gets the reason "stop" in
// a copy of the list, with the matching failure.
StoppedHang StopHang(const std::vector<ChaosEffect>& effects);

}  // namespace dravo::traffic
