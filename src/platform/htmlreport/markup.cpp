/*
 * Appends tags, attributes and text to one growing string, and each writing call returns the same
 * object so that calls can be chained. Text and attribute values are escaped on the way in, while
 * names, Raw and Fixed go in unchanged. No stack of open tags is kept, so the caller must pair
 * every Open with its Close.
 */
#include "platform/htmlreport/markup.h"

#include "base/html.h"

namespace dravo::htmlreport {

std::string Classes(std::initializer_list<std::string_view> words) {
  std::string out;
  for (auto word : words) {
    // Skipping empty words lets callers pass optional classes: "dl", "", "x" gives "dl x" with one
    // space.
    if (word.empty()) continue;
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

void Markup::Attributes(std::initializer_list<Attr> attrs) {
  for (const auto& attr : attrs) {
    // Only an empty class is dropped; another empty attribute is still written, as in title="".
    if (attr.name == "class" && attr.value.empty()) continue;
    out_ += ' ';
    out_ += attr.name;
    out_ += "=\"";
    base::AppendEscapedHtml(out_, attr.value);
    out_ += '"';
  }
}

Markup& Markup::Open(std::string_view tag, std::initializer_list<Attr> attrs) {
  out_ += '<';
  out_ += tag;
  Attributes(attrs);
  out_ += '>';
  return *this;
}

Markup& Markup::Close(std::string_view tag) {
  out_ += "</";
  out_ += tag;
  out_ += '>';
  return *this;
}

Markup& Markup::Void(std::string_view tag, std::initializer_list<Attr> attrs) {
  // The output is the same as Open's, and no Close may follow, since HTML void elements have no
  // end tag.
  return Open(tag, attrs);
}

Markup& Markup::Element(std::string_view tag, std::initializer_list<Attr> attrs,
                        std::string_view text) {
  return Open(tag, attrs).Text(text).Close(tag);
}

Markup& Markup::Element(std::string_view tag, std::initializer_list<Attr> attrs, const Html& html) {
  return Open(tag, attrs).Raw(html).Close(tag);
}

Markup& Markup::Text(std::string_view text) {
  base::AppendEscapedHtml(out_, text);
  return *this;
}

Markup& Markup::Raw(const Html& html) {
  out_ += html.str();
  return *this;
}

Markup& Markup::Fixed(std::string_view text) {
  out_ += text;
  return *this;
}

void SelfContainedHead(Markup& m, std::string_view lang, std::string_view title,
                       std::initializer_list<std::string_view> styles) {
  m.Fixed("<!DOCTYPE html>\n");
  m.Open("html", {{"lang", lang}}).Open("head");
  // The encoding comes before the title because browsers look for it only near the start of the
  // page.
  m.Void("meta", {{"charset", "utf-8"}});
  m.Void("meta", {{"name", "viewport"}, {"content", "width=device-width, initial-scale=1"}});
  m.Void("meta", {{"name", "color-scheme"}, {"content", "light dark"}});
  m.Void("meta", {{"http-equiv", "Content-Security-Policy"},
                  {"content", "default-src 'none'; style-src 'unsafe-inline'"}});
  m.Element("title", {}, title);
  m.Open("style");
  // Browsers do not decode entities inside a style element, so escaping would break quotes and ">"
  // selectors. A sheet must not contain "</style".
  for (std::string_view style : styles) m.Fixed(style);
  m.Close("style");
  m.Close("head");
}

}  // namespace dravo::htmlreport
