#include "domain/apiclient/hints.h"

#include <algorithm>

#include "base/utf8.h"
#include "domain/fieldpath/value.h"
#include "domain/fieldpath/walk.h"

namespace dravo::apiclient {

namespace {

std::vector<HeaderHint> HeaderHints(const traffic::Header& headers) {
  std::vector<std::pair<std::string, const std::string*>> named;
  for (const auto& [name, values] : headers) {
    if (!values.empty()) named.emplace_back(base::utf8::ToLower(name), &name);
  }
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<HeaderHint> hints;
  for (const auto& [lower, name] : named) {
    hints.push_back(HeaderHint{*name, Shorten(headers.at(*name).front())});
  }
  return hints;
}

std::vector<HeaderHint> CookieHints(const traffic::Header& headers) {
  std::vector<HeaderHint> hints;
  // The map keeps names in byte order, which is the order the lines are read in.
  for (const auto& [name, values] : headers) {
    if (!base::utf8::EqualFold(name, "Set-Cookie")) continue;
    for (const std::string& line : values) {
      auto pair = SetCookiePair(line);
      if (!pair) continue;
      auto known = std::find_if(hints.begin(), hints.end(),
                                [&](const HeaderHint& hint) { return hint.name == pair->name; });
      if (known != hints.end()) {
        known->example = Shorten(pair->value);
      } else {
        hints.push_back(HeaderHint{pair->name, Shorten(pair->value)});
      }
    }
  }
  return hints;
}

}  // namespace

std::string Shorten(std::string_view text) {
  if (base::utf8::Count(text) <= kMaxHintExample) return std::string(text);
  std::string out(base::utf8::Prefix(text, kMaxHintExample));
  out += "\u2026";
  return out;
}

CaptureHints HintsFor(const Response& response) {
  CaptureHints hints;
  hints.headers = HeaderHints(response.headers);
  hints.cookies = CookieHints(response.headers);
  auto doc = DecodeJSON(response.body);
  if (!doc) return hints;
  fieldpath::Fields fields = fieldpath::Walk(doc->Root(), kMaxBodyHints);
  hints.complete = fields.complete;
  for (const fieldpath::Found& found : fields.found) {
    fieldpath::Kind kind = fieldpath::KindOf(found.value.node);
    BodyHint hint{found.path, found.field, std::string(fieldpath::KindName(kind)), {}};
    if (kind != fieldpath::Kind::kObject && kind != fieldpath::Kind::kArray) {
      hint.example = Shorten(fieldpath::Render(found.value.node));
    }
    hints.body.push_back(std::move(hint));
  }
  return hints;
}

}  // namespace dravo::apiclient
