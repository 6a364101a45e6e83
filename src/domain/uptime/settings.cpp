#include "domain/uptime/settings.h"

#include <algorithm>

namespace dravo::uptime {

bool AppliesTo(std::string_view field, bool chain) {
  return !chain || (field != kFieldSlow && field != kFieldCertificate && field != kFieldShape);
}

std::vector<Field> Patch::Touched() const {
  const std::array<bool, kFields.size()> present = {interval_seconds.has_value(),
                                                    retries.has_value(),
                                                    retry_interval_seconds.has_value(),
                                                    slow_ms.has_value(),
                                                    certificate_days.has_value(),
                                                    environment_id.has_value(),
                                                    ignore_shape.has_value()};
  std::vector<Field> touched;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (present[i]) touched.emplace_back(kFields[i]);
  }
  return touched;
}

Monitor Patch::Apply(Monitor m, bool chain) const {
  auto set = [chain](std::string_view field, const auto& value, auto& into) {
    if (value && AppliesTo(field, chain)) into = *value;
  };
  set(kFieldInterval, interval_seconds, m.interval_seconds);
  set(kFieldRetries, retries, m.retries);
  set(kFieldRetryInterval, retry_interval_seconds, m.retry_interval_seconds);
  set(kFieldSlow, slow_ms, m.slow_ms);
  set(kFieldCertificate, certificate_days, m.certificate_days);
  set(kFieldEnvironment, environment_id, m.environment_id);
  set(kFieldShape, ignore_shape, m.ignore_shape);
  return m;
}

void NumberSpread::Add(int v) {
  if (applies == 0) {
    same = true;
    value = min = max = v;
  } else {
    same = same && v == value;
    min = std::min(min, v);
    max = std::max(max, v);
  }
  ++applies;
}

void SettingsSpread::Add(const Monitor& m, bool chain) {
  interval.Add(m.interval_seconds);
  retries.Add(m.retries);
  retry_interval.Add(m.retry_interval_seconds);
  environment.Add(m.environment_id);
  if (chain) return;
  slow.Add(m.slow_ms);
  certificate.Add(m.certificate_days);
  ignore_shape.Add(m.ignore_shape);
}

}  // namespace dravo::uptime
