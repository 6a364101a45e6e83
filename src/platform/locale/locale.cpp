#include "platform/locale/locale.h"

#include <date/tz.h>

#include <cstdlib>
#include <exception>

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

const date::time_zone* LocalZone() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
    std::string_view name = tz;
    if (name.starts_with(':')) name.remove_prefix(1);
    constexpr std::string_view kZoneInfo = "/usr/share/zoneinfo/";
    if (name.starts_with(kZoneInfo)) name.remove_prefix(kZoneInfo.size());
    if (const auto* zone = FindZone(name)) return zone;
  }
  try {
    return date::current_zone();
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::string LocalZoneName() {
  const date::time_zone* zone = LocalZone();
  return zone == nullptr ? "UTC" : std::string(zone->name());
}

}  // namespace dravo::locale
