#include "platform/locale/locale.h"

#include <cstdlib>

#include "base/strings.h"

namespace dravo::locale {

std::string Preferred() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    const std::string_view trimmed = base::TrimSpace(value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return {};
}

}  // namespace dravo::locale
