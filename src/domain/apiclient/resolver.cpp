#include "domain/apiclient/resolver.h"

#include "base/strings.h"
#include "domain/apiclient/placeholder.h"
#include "domain/apiclient/query.h"

namespace dravo::apiclient {

namespace {
// Text at depth 0, values expanded at depths 1 to 4; what remains at depth 5 is unresolved.
constexpr int kMaxDepth = 5;
}  // namespace

Resolver::Resolver(const std::vector<Variable>& variables, DynamicSource dynamic)
    : dynamic_(std::move(dynamic)) {
  for (const Variable& variable : variables) {
    std::string_view key = base::TrimSpace(variable.key);
    if (!variable.enabled || key.empty()) continue;
    values_.insert_or_assign(std::string(key), variable.value);
  }
}

Resolved Resolver::Resolve(std::string_view text) const {
  std::set<std::string> missing;
  Resolved out;
  out.text = ResolveAt(text, 0, missing);
  out.missing.assign(missing.begin(), missing.end());
  return out;
}

std::string Resolver::ResolveAt(std::string_view text, int depth,
                                std::set<std::string>& missing) const {
  if (text.find("{{") == std::string_view::npos) return std::string(text);
  std::string out;
  std::string_view rest =
      ForEachPlaceholder(text, [&](std::string_view before, const Placeholder& p) {
        out += before;
        // Too deep (a variable that refers to itself, or a very long chain): the placeholder
        // stays, and is reported, so a caller that checks never sends it unresolved.
        std::optional<std::string> value =
            depth < kMaxDepth ? Value(p.name, depth, missing) : std::nullopt;
        if (!value) {
          out += p.text;
          missing.emplace(p.name);
        } else if (p.encoded) {
          out += EscapeQueryComponent(*value);
        } else {
          out += *value;
        }
      });
  out += rest;
  return out;
}

std::optional<std::string> Resolver::Value(std::string_view name, int depth,
                                           std::set<std::string>& missing) const {
  if (auto it = values_.find(name); it != values_.end()) {
    return ResolveAt(it->second, depth + 1, missing);
  }
  if (dynamic_ && name.starts_with('$')) return dynamic_(name);
  return std::nullopt;
}

}  // namespace dravo::apiclient
