/*
 * Reads and switches the interface language through the runtime. A switch runs in a fixed order:
 * the runtime takes the language, the optional callback runs, then the two events go out.
 */
#include "api/language_service.h"

#include "api/methods.h"
#include "api/settings_service.h"
#include "app/runtime.h"
#include "l10n/lang.h"

namespace dravo::api {

LanguageDTO LanguageService::Get() const {
  return LanguageDTO{.language = runtime_.Language(), .languages = l10n::Languages()};
}

// The early return needs both the runtime's language and the stored setting to match; if only one
// does, the switch still runs.
l10n::Result<LanguageDTO> LanguageService::Set(std::string_view code) {
  // No lock spans the comparison and the change: of two concurrent switches the last one saved
  // wins.
  if (code == runtime_.Language() && code == runtime_.Config().Current().language) return Get();
  // A refused code leaves here, before the callback and the events.
  if (auto changed = runtime_.SetLanguage(code); !changed) return std::unexpected(changed.error());
  if (applied_) applied_();
  LanguageDTO now = Get();
  EmitValue(broadcast_, "language:changed", now);
  AnnounceSettings(broadcast_, runtime_.Config().Current());
  return now;
}

void LanguageService::Bind(Methods& methods) {
  methods.Bind(kName, "Get",
               [this](const base::Context&) -> l10n::Result<LanguageDTO> { return Get(); });
  methods.Bind(kName, "Set", [this](const base::Context&, std::string code) { return Set(code); });
}

}  // namespace dravo::api
