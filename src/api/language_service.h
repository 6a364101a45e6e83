#pragma once

// The interface language towards the front end: which one is current and the switch to another.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "l10n/error.h"

namespace dravo::app {
class Runtime;
}

namespace dravo::api {

class Broadcaster;
class Methods;

struct LanguageDTO {
  std::string language;
  std::vector<std::string> languages;  // the supported ones, "en" then "ru"

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("language", &LanguageDTO::language),
                      Member("languages", &LanguageDTO::languages)};
  }
  friend bool operator==(const LanguageDTO&, const LanguageDTO&) = default;
};

class LanguageService {
 public:
  // `applied` runs after each switch (the desktop program rebuilds its menu); may be empty.
  LanguageService(app::Runtime& runtime, Broadcaster& broadcast, std::function<void()> applied = {})
      : runtime_(runtime), broadcast_(broadcast), applied_(std::move(applied)) {}

  static constexpr const char* kName = "LanguageService";

  LanguageDTO Get() const;
  // Only the exact codes "en" and "ru" are accepted; a failed switch changes nothing.
  l10n::Result<LanguageDTO> Set(std::string_view code);

  void Bind(Methods& methods);

 private:
  app::Runtime& runtime_;
  Broadcaster& broadcast_;
  std::function<void()> applied_;
};

}  // namespace dravo::api
