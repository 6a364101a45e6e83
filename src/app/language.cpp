#include "app/runtime.h"
#include "l10n/lang.h"

namespace dravo::app {

std::pair<std::string, std::optional<l10n::Error>> StartLanguage(
    config::Store& settings, const std::function<std::string()>& preferred) {
  // The system is asked only on the very first start; afterwards the saved setting decides.
  if (settings.Created()) {
    const std::string chosen = l10n::Match(preferred ? preferred() : std::string());
    auto updated = settings.Update([&](config::Config& c) { c.language = chosen; });
    if (!updated) return {l10n::Set(chosen), updated.error()};
  }
  return {l10n::Set(settings.Current().language), std::nullopt};
}

std::string Runtime::Language() const { return l10n::Current(); }

l10n::Result<std::string> Runtime::SetLanguage(std::string_view code) {
  if (!l10n::Supported(code)) {
    return std::unexpected(
        l10n::Error::New("settings.language.error.unsupported", {{"language", code}}));
  }
  auto updated = config_->Update([&](config::Config& c) { c.language = std::string(code); });
  if (!updated) return std::unexpected(updated.error());
  return l10n::Set(config_->Current().language);
}

}  // namespace dravo::app
