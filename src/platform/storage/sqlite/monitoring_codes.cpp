#include "platform/storage/sqlite/monitoring_codes.h"

#include <array>

namespace dravo::sqlite {
namespace {

constexpr std::array<std::string_view, 6> kStatuses = {
    uptime::kStatusUnknown, uptime::kStatusUp,   uptime::kStatusDegraded,
    uptime::kStatusPending, uptime::kStatusDown, uptime::kStatusPaused};

constexpr std::array<std::string_view, 11> kStoredCauses = {"",
                                                            uptime::kCauseTimeout,
                                                            uptime::kCauseServerError,
                                                            uptime::kCauseClientError,
                                                            uptime::kCauseDNS,
                                                            uptime::kCauseTLS,
                                                            uptime::kCauseRefused,
                                                            uptime::kCauseCondition,
                                                            uptime::kCauseNotSent,
                                                            uptime::kCauseUnknown,
                                                            uptime::kCauseDenied};

constexpr std::array<std::string_view, 4> kKeeps = {"", kKeepFailure, kKeepShape, kKeepSample};

template <std::size_t N>
std::int64_t CodeOf(const std::array<std::string_view, N>& table, std::string_view text) {
  for (std::size_t i = 1; i < N; ++i) {
    if (table[i] == text) return static_cast<std::int64_t>(i);
  }
  return 0;
}

template <std::size_t N>
std::string TextOf(const std::array<std::string_view, N>& table, std::int64_t code) {
  if (code < 0 || code >= static_cast<std::int64_t>(N)) return std::string(table[0]);
  return std::string(table[static_cast<std::size_t>(code)]);
}

}  // namespace

std::int64_t StatusCode(std::string_view status) { return CodeOf(kStatuses, status); }
uptime::Status StatusOf(std::int64_t code) { return TextOf(kStatuses, code); }
std::int64_t CauseCode(std::string_view cause) { return CodeOf(kStoredCauses, cause); }
uptime::Cause CauseOf(std::int64_t code) { return TextOf(kStoredCauses, code); }
std::int64_t KeepCode(std::string_view keep) { return CodeOf(kKeeps, keep); }
uptime::ExchangeKeep KeepOf(std::int64_t code) { return TextOf(kKeeps, code); }

std::int64_t Tenths(uptime::Duration d) {
  constexpr std::int64_t kUnit = 100'000;
  const std::int64_t ns = d.count();
  const std::int64_t whole = ns / kUnit;
  const std::int64_t rest = ns % kUnit;
  if (rest * 2 >= kUnit) return whole + 1;
  if (rest * 2 <= -kUnit) return whole - 1;
  return whole;
}

}  // namespace dravo::sqlite
