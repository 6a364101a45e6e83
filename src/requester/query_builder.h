#pragma once

// The query of the address being built: raw parts "key=value", joined by "&" at the end.

#include <string>
#include <string_view>
#include <vector>

namespace dravo::requester {

class QueryBuilder {
 public:
  // The address's own query, split at "&"; kept byte for byte.
  explicit QueryBuilder(std::string_view raw_query);

  // Key and value escaped as query components; an empty last part (a query that ended in "&")
  // is replaced, otherwise the part is appended.
  void Add(std::string_view key, std::string_view value);
  // Removes every part whose decoded key equals `key` (parts whose key does not decode stay),
  // then adds the pair.
  void Set(std::string_view key, std::string_view value);
  std::string Encode() const;

 private:
  std::vector<std::string> parts_;
};

}  // namespace dravo::requester
