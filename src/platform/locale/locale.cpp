#include "platform/locale/locale.h"

#include <cstdlib>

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

}  // namespace dravo::locale
