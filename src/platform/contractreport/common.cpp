/*
 * Turns catalogue keys, type sets, path lists and sightings into text or HTML for the views built
 * on Builder. Recorded paths and servers go through the htmlreport helpers before the pieces are
 * glued into one Html, so a new piece of recorded text has to take the same way.
 */
#include "platform/contractreport/common.h"

#include "l10n/lang.h"

namespace dravo::contractreport {

Builder::Builder(const htmlreport::ZonedTime& now) : f(htmlreport::NewFormatter(now)) {}

std::string Builder::T(std::string_view key, const l10n::Args& args) const {
  return l10n::T(key, args);
}

Html Builder::Rich(std::string_view key, const l10n::Args& args,
                   const htmlreport::Codes& codes) const {
  return f.Rich(key, args, codes);
}

std::string Builder::TypeNames(contract::Types types, std::string_view absent) const {
  if (types.Empty()) return T(absent);
  return types.Label([this](std::string_view key, const l10n::Args& args) { return T(key, args); });
}

Html Builder::Names(const std::vector<std::string>& paths, std::string_view and_more) const {
  // Clamped to the size, so a list shorter than three does not run past its end.
  std::vector<std::string> shown(paths.begin(),
                                 paths.begin() + std::min<std::size_t>(3, paths.size()));
  Html list = htmlreport::CodeList(shown);
  if (paths.size() <= 3) return list;
  // The early return keeps this subtraction from wrapping below zero; five paths leave a count of
  // 2.
  return Html::Trusted(list.str() + " " +
                       htmlreport::Text(T(and_more, {{"count", paths.size() - 3}})).str());
}

std::string Builder::DayTime(base::Time t) const { return f.Day(t) + ", " + f.Seconds(t); }

Html Builder::Meta(const Sighting& s, bool with_time) const {
  std::vector<Html> parts;
  if (s.exists && s.sequence > 0) {
    parts.push_back(Html::Trusted("#" + htmlreport::Code(std::to_string(s.sequence)).str()));
  }
  if (with_time) parts.push_back(htmlreport::Text(DayTime(s.at)));
  if (!s.server.empty()) parts.push_back(htmlreport::Code(s.server));
  return htmlreport::Join(parts, " \u00b7 ");
}

}  // namespace dravo::contractreport
