#include "platform/locale/locale.h"

#include <date/tz.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include "base/strings.h"

namespace dravo::locale {

std::string Preferred() {
  if (const char* list = std::getenv("LANGUAGE")) {
    std::string_view rest = list;
    while (!rest.empty()) {
      auto colon = rest.find(':');
      const std::string_view entry = base::TrimSpace(rest.substr(0, colon));
      if (!entry.empty()) return std::string(entry);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    const std::string_view trimmed = base::TrimSpace(value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return {};
}

const date::time_zone* FindZone(std::string_view name) {
  if (name.empty()) return nullptr;
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

namespace {

const date::time_zone* LookUpLocalZone(std::string_view tz) {
  if (tz.starts_with(':')) tz.remove_prefix(1);
  constexpr std::string_view kZoneInfo = "/usr/share/zoneinfo/";
  if (tz.starts_with(kZoneInfo)) tz.remove_prefix(kZoneInfo.size());
  if (const auto* zone = FindZone(tz)) return zone;
  try {
    return date::current_zone();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

// Asking the system reads a link and searches the zones; answers format thousands of times in a
// row, so the zone is kept for a second (a new "TZ" is seen at once).
const date::time_zone* LocalZone() {
  using Clock = std::chrono::steady_clock;
  const char* env = std::getenv("TZ");
  const std::string_view tz = env == nullptr ? std::string_view() : std::string_view(env);
  static std::mutex mu;
  static std::string key;
  static const date::time_zone* zone = nullptr;
  static Clock::time_point until;
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(mu);
  if (tz == key && now < until) return zone;
  zone = LookUpLocalZone(tz);
  key = tz;
  until = now + std::chrono::seconds(1);
  return zone;
}

std::string LocalZoneName() {
  const date::time_zone* zone = LocalZone();
  return zone == nullptr ? "UTC" : std::string(zone->name());
}

}  // namespace dravo::locale
