#include "requester/query_builder.h"

#include <algorithm>

#include "domain/apiclient/query.h"
#include "domain/traffic/url.h"

namespace dravo::requester {

QueryBuilder::QueryBuilder(std::string_view raw_query) {
  if (raw_query.empty()) return;
  std::size_t start = 0;
  while (true) {
    const std::size_t amp = raw_query.find('&', start);
    parts_.emplace_back(raw_query.substr(start, amp - start));
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
}

void QueryBuilder::Add(std::string_view key, std::string_view value) {
  std::string part =
      apiclient::EscapeQueryComponent(key) + "=" + apiclient::EscapeQueryComponent(value);
  if (!parts_.empty() && parts_.back().empty()) {
    parts_.back() = std::move(part);
  } else {
    parts_.push_back(std::move(part));
  }
}

void QueryBuilder::Set(std::string_view key, std::string_view value) {
  std::erase_if(parts_, [key](const std::string& part) {
    auto decoded = traffic::UnescapeQuery(std::string_view(part).substr(0, part.find('=')));
    return decoded && *decoded == key;
  });
  Add(key, value);
}

std::string QueryBuilder::Encode() const {
  std::string out;
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    if (i > 0) out += '&';
    out += parts_[i];
  }
  return out;
}

}  // namespace dravo::requester
