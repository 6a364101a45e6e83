#pragma once

// HTML fragments shared by the program's reports: escaped text and code, joins of fragments and
// catalogue messages with markup spliced into named places.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/args.h"

namespace dravo::htmlreport {

// Markup that may be inserted into a page as it is: made by the operations below from escaped
// data, or trusted fixed text of the program (never data).
class Html {
 public:
  Html() = default;
  static Html Trusted(std::string markup) { return Html(std::move(markup)); }

  const std::string& str() const { return text_; }
  bool empty() const { return text_.empty(); }
  friend bool operator==(const Html&, const Html&) = default;

 private:
  explicit Html(std::string markup) : text_(std::move(markup)) {}
  std::string text_;
};

// Placeholder name to the markup put in its place by Rich.
using Codes = std::map<std::string, Html, std::less<>>;

// The text escaped (base::EscapeHtml).
Html Text(std::string_view text);
// "<code>", the text escaped, "</code>".
Html Code(std::string_view text);
// Every text as Code, joined by ", ".
Html CodeList(const std::vector<std::string>& texts);
// The fragments as they are with the escaped separator between each two.
Html Join(const std::vector<Html>& fragments, std::string_view separator);

// A catalogue message in a language (empty: the current one), escaped, with the markup of every
// code in the place of the placeholder of its name. A code replaces an argument of the same name,
// and is text to the message, so it never drives a plural choice.
Html RichIn(std::string_view lang, std::string_view key, const l10n::Args& args = {},
            const Codes& codes = {});
// RichIn in the current language.
Html Rich(std::string_view key, const l10n::Args& args = {}, const Codes& codes = {});

}  // namespace dravo::htmlreport
