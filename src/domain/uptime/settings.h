#pragma once

// Check settings changed for a whole folder at once, and how the current values are spread
// over its monitors before the change.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/uptime/monitor.h"

namespace dravo::uptime {

// One bulk-editable setting.
using Field = std::string;
inline constexpr std::string_view kFieldInterval = "interval";
inline constexpr std::string_view kFieldRetries = "retries";
inline constexpr std::string_view kFieldRetryInterval = "retryInterval";
inline constexpr std::string_view kFieldSlow = "slow";
inline constexpr std::string_view kFieldCertificate = "certificate";
inline constexpr std::string_view kFieldEnvironment = "environment";
inline constexpr std::string_view kFieldShape = "shape";

inline constexpr std::array<std::string_view, 7> kFields = {
    kFieldInterval,    kFieldRetries,     kFieldRetryInterval, kFieldSlow,
    kFieldCertificate, kFieldEnvironment, kFieldShape};

// Slow, certificate and shape judge single responses and do not apply to chain monitors.
bool AppliesTo(std::string_view field, bool chain);

struct Patch {
  std::optional<int> interval_seconds;
  std::optional<int> retries;
  std::optional<int> retry_interval_seconds;
  std::optional<int> slow_ms;
  std::optional<int> certificate_days;
  std::optional<std::string> environment_id;
  std::optional<bool> ignore_shape;

  // The present fields, in the order of kFields.
  std::vector<Field> Touched() const;
  // Every touched field that applies to the monitor set; the result is not normalised.
  Monitor Apply(Monitor monitor, bool chain) const;
};

struct NumberSpread {
  int applies = 0;  // monitors that contributed
  bool same = false;
  int value = 0;  // the first contributed
  int min = 0;
  int max = 0;

  void Add(int v);
  friend bool operator==(const NumberSpread&, const NumberSpread&) = default;
};

template <class T>
struct Spread {
  int applies = 0;
  bool same = false;
  T value{};

  void Add(const T& v) {
    same = applies == 0 || (same && v == value);
    if (applies == 0) value = v;
    ++applies;
  }
  friend bool operator==(const Spread&, const Spread&) = default;
};

struct SettingsSpread {
  NumberSpread interval;
  NumberSpread retries;
  NumberSpread retry_interval;
  NumberSpread slow;  // request monitors only, as the two below
  NumberSpread certificate;
  Spread<std::string> environment;
  Spread<bool> ignore_shape;

  void Add(const Monitor& monitor, bool chain);
};

}  // namespace dravo::uptime
