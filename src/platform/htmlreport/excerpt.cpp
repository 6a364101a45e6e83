/*
 * Converts an excerpt of a JSON body into the rows a report draws, with each note already written
 * in the requested language. Source lines keep their order, and notes about lines not shown and a
 * cut body follow them.
 */
#include "platform/htmlreport/excerpt.h"

#include "l10n/lang.h"

namespace dravo::htmlreport {
namespace {

// Any other kind gets no class, and its row then has no type either.
std::string ClassOf(const contract::LineKind& kind) {
  if (kind == "null") return "z";
  if (kind == "number") return "n";
  if (kind == "string") return "s";
  if (kind == "boolean") return "l";
  return {};
}

Line Gap(std::string text) {
  Line line;
  line.gap = std::move(text);
  return line;
}

}  // namespace

std::vector<Line> ExcerptLinesIn(std::string_view lang, const contract::Excerpt& excerpt) {
  std::vector<Line> out;
  // Two extra places cover the closing notes, one for further lines and one for a cut body.
  out.reserve(excerpt.lines.size() + 2);
  for (const auto& source : excerpt.lines) {
    // An entry with a positive gap stands for that many unchanged lines; its other fields are
    // ignored.
    if (source.gap > 0) {
      out.push_back(
          Gap(l10n::InLang(lang, "platform.htmlreport.unchanged-lines", {{"count", source.gap}})));
      continue;
    }
    Line line;
    line.number = source.number;
    line.indent = source.Indent();
    line.key = source.key;
    line.value = source.value;
    line.class_name = ClassOf(source.kind);
    if (!line.class_name.empty()) line.type = std::string(source.type.Name());
    line.comma = source.comma;
    line.marked = source.marked;
    out.push_back(std::move(line));
  }
  if (excerpt.more > 0) {
    out.push_back(
        Gap(l10n::InLang(lang, "platform.htmlreport.more-lines", {{"count", excerpt.more}})));
  }
  if (excerpt.cut) out.push_back(Gap(l10n::InLang(lang, "platform.htmlreport.body-cut")));
  return out;
}

}  // namespace dravo::htmlreport
