#include "domain/uptime/monitor.h"

#include <algorithm>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/uptime/errors.h"

namespace dravo::uptime {
namespace {

int Interval(int seconds, int unset) {
  if (seconds <= 0) return unset;
  return std::clamp(seconds, kMinIntervalSeconds, kMaxIntervalSeconds);
}

l10n::Result<void> CheckName(std::string_view name, const l10n::Error& empty,
                             const l10n::Error& long_name) {
  name = base::TrimSpace(name);
  if (name.empty()) return std::unexpected(empty);
  if (base::utf8::Count(name) > kMaxNameLength) return std::unexpected(long_name);
  return {};
}

}  // namespace

bool Failed(std::string_view status) { return status == kStatusDown || status == kStatusPending; }

Monitor Normalize(Monitor monitor) {
  monitor.name = std::string(base::TrimSpace(monitor.name));
  monitor.interval_seconds = Interval(monitor.interval_seconds, kDefaultIntervalSeconds);
  monitor.retry_interval_seconds =
      Interval(monitor.retry_interval_seconds, kDefaultRetryIntervalSeconds);
  monitor.retries = std::clamp(monitor.retries, 0, kMaxRetries);
  monitor.slow_ms = std::clamp(monitor.slow_ms, 0, kMaxSlowMs);
  monitor.certificate_days = std::clamp(monitor.certificate_days, 0, kMaxCertificateDays);
  for (Assertion& assertion : monitor.assertions) assertion = Normalize(std::move(assertion));
  return monitor;
}

l10n::Result<void> Validate(const Monitor& monitor) {
  if (auto named = ValidateName(monitor.name); !named) return named;
  for (std::size_t i = 0; i < monitor.assertions.size(); ++i) {
    auto valid = Validate(monitor.assertions[i]);
    if (!valid) {
      return std::unexpected(
          l10n::Error::Wrap(valid.error(), "domain.uptime.error.assertion", {{"index", i + 1}}));
    }
  }
  return {};
}

l10n::Result<void> ValidateName(std::string_view name) {
  return CheckName(name, kNameEmpty, kNameLong);
}

l10n::Result<void> ValidateFolderName(std::string_view name) {
  return CheckName(name, kFolderNameEmpty, kFolderNameLong);
}

int NextDelaySeconds(const Monitor& monitor, std::string_view status) {
  return status == kStatusPending ? monitor.retry_interval_seconds : monitor.interval_seconds;
}

}  // namespace dravo::uptime
