#pragma once

// The plain-text reply that a chaos error sends in place of the answer.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/traffic/header.h"

namespace dravo::chaosnet {

// The reason phrase of a status that chaos errors may use (400 to 599); empty for the others.
std::string_view ReasonPhrase(int status);

struct ErrorReply {
  int status = 0;
  std::chrono::nanoseconds retry_after{0};  // may be zero

  // "Varnholt Dravo chaos: 503 Service Unavailable"; the phrase only when the status has one.
  std::string Body() const;
  // Content-Type, Content-Length of Body, X-Content-Type-Options and, when announced,
  // Retry-After, each replacing earlier values.
  void SetHeaders(traffic::Header& header) const;
  // Whole seconds of the Retry-After for 429 and 503; 0 for every other status.
  std::int64_t RetryAfterSeconds() const;
};

}  // namespace dravo::chaosnet
