#pragma once

// Replaces placeholders by variable values: values are expanded in turn up to five levels deep,
// "{{%name}}" values are percent-encoded, "$" names come from the caller's dynamic source, and
// every name left unresolved is reported.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/apiclient/environment.h"

namespace dravo::apiclient {

// The value of a "$" name (passed whole, "$" included), or nothing for an unknown name. It is
// called once per occurrence, so it may give a fresh value each time.
using DynamicSource = std::function<std::optional<std::string>(std::string_view name)>;

struct Resolved {
  std::string text;
  std::vector<std::string> missing;  // unique, ascending byte order
};

// Built once per task and only read afterwards: several threads may resolve with one resolver
// when its dynamic source allows concurrent calls.
class Resolver {
 public:
  // Enabled variables with a non-blank key, by trimmed key; a later one replaces an earlier one.
  explicit Resolver(const std::vector<Variable>& variables, DynamicSource dynamic = nullptr);

  Resolved Resolve(std::string_view text) const;

 private:
  std::string ResolveAt(std::string_view text, int depth, std::set<std::string>& missing) const;
  std::optional<std::string> Value(std::string_view name, int depth,
                                   std::set<std::string>& missing) const;

  std::map<std::string, std::string, std::less<>> values_;
  DynamicSource dynamic_;
};

}  // namespace dravo::apiclient
