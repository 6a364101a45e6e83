/*
 * Writes one excerpt row as markup, either a gap note with an empty number cell or a full line
 * whose value part is left to the caller's function.
 */
#include "platform/htmlreport/excerpt_markup.h"

#include <string>

namespace dravo::htmlreport {

void ExcerptLine(Markup& m, const Line& line, const LineValue& value) {
  if (!line.gap.empty()) {
    m.Open("div", {{"class", "ln gap"}})
        .Element("span", {{"class", "no"}}, "")
        .Element("span", {}, line.gap)
        .Close("div");
    return;
  }
  m.Open("div", {{"class", Classes({"ln", line.marked ? "hl" : ""})}});
  m.Element("span", {{"class", "no"}}, std::to_string(line.number));
  m.Element("span", {}, line.indent);
  if (!line.key.empty()) {
    m.Element("span", {{"class", "k"}}, line.key).Element("span", {{"class", "p"}}, ": ");
  }
  // Called once for each ordinary row and not for gap rows. It must hold a function, since calling
  // an empty std::function throws.
  value(m, line);
  if (line.comma) m.Element("span", {{"class", "p"}}, ",");
  m.Close("div");
}

}  // namespace dravo::htmlreport
