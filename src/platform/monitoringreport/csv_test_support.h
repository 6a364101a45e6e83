#pragma once

// Sinks and checks for the tests of the CSV of checks.

#include <chrono>
#include <string>
#include <string_view>

#include "base/time.h"
#include "domain/uptime/beat.h"
#include "l10n/error.h"
#include "platform/monitoringreport/byte_stream.h"

namespace dravo::monitoringreport::testing {

// Keeps every byte; fails every write once `fail_after` bytes were taken, when set.
class MemorySink final : public ByteSink {
 public:
  std::string bytes;
  std::size_t fail_after = std::string::npos;
  int writes = 0;

  l10n::Result<void> Write(std::string_view more) override {
    ++writes;
    if (bytes.size() + more.size() > fail_after)
      return std::unexpected(l10n::Error::Plain("no space left on device"));
    bytes.append(more);
    return {};
  }
};

// 2024-03-05 12:00:00 UTC.
inline base::Time Noon() { return base::FromUnixMillis(1'709'640'000'000); }

inline uptime::Beat Check(std::string_view target, base::Time at) {
  uptime::Beat check;
  check.monitor_id = uptime::TargetID(target);
  check.at = at;
  check.status = "up";
  check.status_code = 200;
  check.server = "203.0.113.7:443";
  check.exchange_id = "ex1";
  check.timing.total = std::chrono::microseconds(12'350);
  return check;
}

inline uptime::ChainBeat BrokeAt(std::int64_t step) {
  uptime::ChainBeat chain;
  chain.break_at = step;
  return chain;
}

}  // namespace dravo::monitoringreport::testing
