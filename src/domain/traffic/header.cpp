#include "domain/traffic/header.h"

#include "base/utf8.h"

namespace dravo::traffic {

std::string Header::Get(std::string_view name) const {
  if (auto exact = find(std::string(name)); exact != end() && !exact->second.empty()) {
    return exact->second.front();
  }
  for (const auto& [key, values] : *this) {
    if (!values.empty() && base::utf8::EqualFold(key, name)) return values.front();
  }
  return {};
}

void JsonEncode(base::json::Writer& w, const Header& header) {
  base::json::Encode(w, static_cast<const Header::Map&>(header));
}

void JsonDecode(const base::json::Node& n, Header& header, base::json::Decoder& d) {
  base::json::Decode(n, static_cast<Header::Map&>(header), d);
}

}  // namespace dravo::traffic
