#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace dravo::traffic {

// Header fields: each name as received with the list of its values.
class Header : public std::map<std::string, std::vector<std::string>> {
 public:
  using Map = std::map<std::string, std::vector<std::string>>;
  using Map::Map;

  // The first value of an entry whose name equals `name` without regard to case and that has a
  // value; empty when there is none.
  std::string Get(std::string_view name) const;
  std::string ContentType() const { return Get("Content-Type"); }
};

// A JSON object of names, each with the array of its values.
void JsonEncode(base::json::Writer& w, const Header& header);
void JsonDecode(const base::json::Node& n, Header& header, base::json::Decoder& d);
inline bool JsonIsEmpty(const Header& header) { return header.empty(); }

}  // namespace dravo::traffic
