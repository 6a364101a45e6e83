#pragma once

// A monitoring store over a fresh workspace database, and beats to save into it.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "domain/traffic/vocabulary.h"
#include "platform/storage/sqlite/exchange_test_support.h"
#include "platform/storage/sqlite/monitoring.h"

namespace dravo::sqlite::testing {

// 2024-03-05 10:00:00 UTC.
inline constexpr std::int64_t kT0 = 1'709'632'800'000;

inline uptime::Beat NewBeat(std::string_view target, std::int64_t at_ms, std::string_view status,
                            std::int64_t total_us = 42'000) {
  uptime::Beat beat;
  beat.monitor_id = uptime::TargetID(target);
  beat.at = base::FromUnixMillis(at_ms);
  beat.status = std::string(status);
  beat.status_code = status == uptime::kStatusUp ? 200 : 503;
  beat.timing.total = std::chrono::microseconds(total_us);
  if (uptime::Failed(status)) beat.cause = std::string(uptime::kCauseServerError);
  return beat;
}

class MonitoringFixture : public ::testing::Test {
 protected:
  uptime::Beat Save(const uptime::Beat& beat) {
    auto saved = repo_.SaveBeat(kBackground, beat);
    EXPECT_TRUE(saved) << saved.error().Message();
    return saved ? *saved : uptime::Beat{};
  }
  // The id of a recorded exchange the beat can name.
  std::string Exchange(int second) {
    auto e = NewExchange("status.example", "/health", second);
    e.origin = traffic::kOriginUptime;
    store_.Save({e});
    return e.id.String();
  }

  Store store_;
  MonitoringRepository repo_{store_.db()};
};

}  // namespace dravo::sqlite::testing
