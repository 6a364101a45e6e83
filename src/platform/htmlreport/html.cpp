/*
 * Turns plain text into escaped Html values and splices ready markup into catalogue messages.
 * RichIn puts a marker in each code's place, lets the catalogue build the sentence, escapes the
 * whole result and only then swaps the markers for markup. Translations can therefore order the
 * places freely, and arguments are still escaped.
 */
#include "platform/htmlreport/html.h"

#include "base/html.h"
#include "l10n/lang.h"

namespace dravo::htmlreport {
namespace {

// Marks a code's place: a control byte that escaping keeps, around the code's name.
std::string Marker(std::string_view name) {
  // "day" becomes byte 1, "day", byte 1. A name must hold no character that escaping changes, or
  // the lookup in RichIn will not find it.
  std::string marker = "\x01";
  marker += name;
  marker += '\x01';
  return marker;
}

}  // namespace

Html Text(std::string_view text) { return Html::Trusted(base::EscapeHtml(text)); }

Html Code(std::string_view text) {
  std::string out = "<code>";
  base::AppendEscapedHtml(out, text);
  out += "</code>";
  return Html::Trusted(std::move(out));
}

Html CodeList(const std::vector<std::string>& texts) {
  std::vector<Html> codes;
  codes.reserve(texts.size());
  for (const auto& text : texts) codes.push_back(Code(text));
  return Join(codes, ", ");
}

Html Join(const std::vector<Html>& fragments, std::string_view separator) {
  std::string escaped = base::EscapeHtml(separator);
  std::string out;
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    if (i > 0) out += escaped;
    out += fragments[i].str();
  }
  return Html::Trusted(std::move(out));
}

Html RichIn(std::string_view lang, std::string_view key, const l10n::Args& args,
            const Codes& codes) {
  l10n::Args all = args;
  // Assignment overwrites an argument of the same name, so its data never reaches the message.
  for (const auto& [name, code] : codes) all[name] = Marker(name);
  std::string escaped = base::EscapeHtml(l10n::InLang(lang, key, all));
  if (codes.empty()) return Html::Trusted(std::move(escaped));
  // One pass, so that the markup put in never has its own bytes taken for a marker.
  std::string out;
  out.reserve(escaped.size());
  std::size_t from = 0;
  while (from < escaped.size()) {
    std::size_t open = escaped.find('\x01', from);
    std::size_t close =
        open == std::string::npos ? std::string::npos : escaped.find('\x01', open + 1);
    // A lone marker byte cannot name a code; the rest is copied as text after the loop.
    if (close == std::string::npos) break;
    auto code = codes.find(std::string_view(escaped).substr(open + 1, close - open - 1));
    // The second byte may itself open a real marker, so the scan resumes on it. With byte 1
    // written as |, "|x|day|" first copies "|x" and then finds "day".
    if (code == codes.end()) {
      out.append(escaped, from, close - from);
      from = close;
      continue;
    }
    out.append(escaped, from, open - from);
    out += code->second.str();
    from = close + 1;
  }
  out.append(escaped, from);
  return Html::Trusted(std::move(out));
}

Html Rich(std::string_view key, const l10n::Args& args, const Codes& codes) {
  return RichIn({}, key, args, codes);
}

}  // namespace dravo::htmlreport
