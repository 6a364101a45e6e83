#include "domain/recorded/slots.h"

#include <string>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/recorded/json_scan.h"
#include "domain/recorded/url.h"
#include "domain/recorded/values.h"

namespace dravo::recorded {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

void PathSlots(const apiclient::Request& request, std::vector<Slot>& out) {
  auto path = SplitURLOf(request.url).path;
  auto segments = PathSegments(path);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    auto decoded = UnescapeSegment(segments[i]);
    if (!decoded || decoded->empty()) continue;
    Slot slot;
    slot.place = kPlacePath;
    slot.key = std::to_string(i);
    slot.label = path;
    slot.value = std::move(*decoded);
    slot.index = i;
    out.push_back(std::move(slot));
  }
}

void QuerySlots(const apiclient::Request& request, std::vector<Slot>& out) {
  for (std::size_t j = 0; j < request.query.size(); ++j) {
    const auto& pair = request.query[j];
    if (!pair.enabled) continue;
    out.push_back({std::string(kPlaceQuery), std::to_string(j), pair.key, pair.value, "", false, j,
                   0, 0, SecretWord(pair.key)});
  }
}

void HeaderSlots(const apiclient::Request& request, std::vector<Slot>& out) {
  for (std::size_t j = 0; j < request.headers.size(); ++j) {
    const auto& header = request.headers[j];
    auto name = std::string(base::TrimSpace(header.key));
    if (!header.enabled || name.empty()) continue;
    auto lower = base::AsciiLower(name);
    if (lower == "cookie") {
      auto pairs = CookiePairs(header.value);
      for (std::size_t k = 0; k < pairs.size(); ++k) {
        bool secret = !Short(pairs[k].value) && !CommonWord(pairs[k].value);
        out.push_back({std::string(kPlaceCookie), std::to_string(j) + "." + std::to_string(k),
                       pairs[k].name, pairs[k].value, "", false, j, k, 0, secret});
      }
    } else if (lower == "authorization" || lower == "proxy-authorization") {
      auto parts = AuthPartsOf(header.value);
      out.push_back({std::string(kPlaceHeader), std::to_string(j), name, parts.rest, parts.prefix,
                     false, j, 0, 0, true});
    } else if (!apiclient::TechnicalHeader(name) && lower != "user-agent") {
      out.push_back({std::string(kPlaceHeader), std::to_string(j), name,
                     std::string(base::TrimSpace(header.value)), "", false, j, 0, 0,
                     SecretWord(name)});
    }
  }
}

void BodySlots(const apiclient::Request& request, std::vector<Slot>& out) {
  const auto& body = request.body;
  if (body.mode == apiclient::kBodyForm) {
    for (std::size_t i = 0; i < body.form.size(); ++i) {
      const auto& pair = body.form[i];
      if (!pair.enabled) continue;
      out.push_back({std::string(kPlaceForm), std::to_string(i), pair.key, pair.value, "", false, i,
                     0, 0, SecretWord(pair.key)});
    }
    return;
  }
  if (body.mode != apiclient::kBodyJSON) return;
  auto scan = ScanJSON(body.text);
  for (auto& leaf : scan.leaves) {
    if (leaf.kind != Scalar::kString && leaf.kind != Scalar::kNumber) continue;
    auto text = fieldpath::String(leaf.path);
    bool secret = SecretWord(InnermostKey(leaf.path));
    out.push_back({std::string(kPlaceBody), text, text, std::move(leaf.value), "",
                   leaf.kind == Scalar::kString, 0, leaf.start, leaf.end, secret});
  }
}

}  // namespace

std::vector<NameValue> CookiePairs(std::string_view header) {
  std::vector<NameValue> pairs;
  for (;;) {
    auto semicolon = header.find(';');
    auto part = base::TrimSpace(header.substr(0, semicolon));
    if (auto eq = part.find('='); eq != std::string_view::npos) {
      auto name = base::TrimSpace(part.substr(0, eq));
      if (!name.empty()) {
        pairs.push_back({std::string(name), std::string(base::TrimSpace(part.substr(eq + 1)))});
      }
    }
    if (semicolon == std::string_view::npos) break;
    header.remove_prefix(semicolon + 1);
  }
  return pairs;
}

AuthParts AuthPartsOf(std::string_view value) {
  auto trimmed = base::TrimSpace(value);
  std::size_t blank = 0;
  while (blank < trimmed.size() && !Blank(trimmed[blank])) ++blank;
  if (blank < trimmed.size()) {
    auto rest = base::TrimSpace(trimmed.substr(blank + 1));
    if (!rest.empty()) return {std::string(trimmed.substr(0, blank)) + " ", std::string(rest)};
  }
  return {"", std::string(trimmed)};
}

std::vector<Slot> RequestSlots(const apiclient::Request& request) {
  std::vector<Slot> slots;
  PathSlots(request, slots);
  QuerySlots(request, slots);
  HeaderSlots(request, slots);
  BodySlots(request, slots);
  return slots;
}

}  // namespace dravo::recorded
