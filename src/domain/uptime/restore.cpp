#include "domain/uptime/restore.h"

#include <string_view>

namespace dravo::uptime {
namespace {

constexpr std::string_view kShapePrefix = "domain.uptime.fail.shape-";

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(from, start)) != std::string::npos;
       start = at + from.size()) {
    out.append(text, start, at - start);
    out += to;
  }
  out.append(text, start);
  return out;
}

}  // namespace

l10n::Phrase RestoreMessage(std::string key, const l10n::Args& args, std::string text) {
  if (!key.starts_with(kShapePrefix) || args.empty()) {
    return l10n::Phrase::Restore(std::move(key), args, std::move(text));
  }
  l10n::Args restored = args;
  for (std::string_view name : {"was", "now"}) {
    auto it = restored.find(name);
    if (it == restored.end()) continue;
    if (const auto* value = std::get_if<std::string>(&it->second.value())) {
      it->second = ReplaceAll(*value, " · ", " | ");
    }
  }
  return l10n::Phrase::Restore(std::move(key), restored, std::move(text));
}

l10n::Phrase RestoreMessage(const l10n::Phrase& phrase) {
  return RestoreMessage(phrase.key(), phrase.args(), phrase.text());
}

}  // namespace dravo::uptime
