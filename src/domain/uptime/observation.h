#pragma once

// What one sending of a request saw, as checks and chain steps judge it.

#include <chrono>
#include <cstdint>
#include <string>

#include "base/time.h"
#include "domain/traffic/header.h"
#include "domain/uptime/cause.h"
#include "l10n/phrase.h"

namespace dravo::uptime {

using Duration = std::chrono::nanoseconds;

// The phases of one request.
struct Timing {
  Duration dns{};
  Duration connect{};
  Duration tls{};
  Duration time_to_first_byte{};
  Duration total{};

  friend bool operator==(const Timing&, const Timing&) = default;
};

struct Observation {
  base::Time at{};
  // Set when no response was obtained (a transport failure, or the request was not sent).
  l10n::Phrase failure;
  int status_code = 0;
  traffic::Header headers;  // canonical names ("Content-Type")
  std::string body;
  Timing timing;
  base::Time certificate_expires{};  // the zero time when there is none
  Cause cause;                       // of a transport failure
  std::string server;                // the address that answered
  std::int64_t size = 0;
  std::string unreached_host;

  bool Failed() const { return !failure.IsZero(); }
};

}  // namespace dravo::uptime
