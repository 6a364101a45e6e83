#pragma once

// Writes a page's markup with every piece of data escaped for where it goes: element text,
// attribute values and class lists. Only Html values (built from escaped data or fixed text) and
// the program's own style sheet go in as they are. Tag and attribute names are the program's.

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/htmlreport/html.h"

namespace dravo::htmlreport {

struct Attr {
  std::string_view name;
  std::string_view value;
};

// A class list: the non-empty words joined by single spaces.
std::string Classes(std::initializer_list<std::string_view> words);

class Markup {
 public:
  // "<tag attr="value" ...>"; an attribute with an empty class list is left out.
  Markup& Open(std::string_view tag, std::initializer_list<Attr> attrs = {});
  Markup& Close(std::string_view tag);
  // An element with no content: "<meta ...>".
  Markup& Void(std::string_view tag, std::initializer_list<Attr> attrs = {});
  // Open, the text escaped, Close.
  Markup& Element(std::string_view tag, std::initializer_list<Attr> attrs, std::string_view text);
  Markup& Element(std::string_view tag, std::initializer_list<Attr> attrs, const Html& html);
  Markup& Text(std::string_view text);
  Markup& Raw(const Html& html);
  // The program's own fixed text (a style sheet, a doctype), never data.
  Markup& Fixed(std::string_view text);

  const std::string& str() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void Attributes(std::initializer_list<Attr> attrs);
  std::string out_;
};

// One figure of a report's metrics row: the value in the tone's colour above its label (text or
// markup).
template <typename Label>
void MetricTile(Markup& m, std::string_view value, const Label& label, std::string_view tone) {
  m.Open("div", {{"class", "metric"}})
      .Element("b", {{"class", tone}}, value)
      .Element("span", {}, label)
      .Close("div");
}

// The head of a self-contained page: doctype, "<html lang>", UTF-8, the viewport, both colour
// schemes, a content policy that allows the inline style alone, the title and the style sheets
// (the program's own text) in one style element. Leaves "<html>" open after "</head>".
void SelfContainedHead(Markup& m, std::string_view lang, std::string_view title,
                       std::initializer_list<std::string_view> styles);

}  // namespace dravo::htmlreport
