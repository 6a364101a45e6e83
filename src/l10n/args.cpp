#include "l10n/args.h"

#include <charconv>

namespace dravo::l10n {

std::string Arg::Plain() const {
  struct Visitor {
    std::string operator()(std::monostate) const { return "<nil>"; }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(std::uint64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, v);
      return std::string(buf, r.ptr);
    }
    std::string operator()(const std::string& v) const { return v; }
  };
  return std::visit(Visitor{}, v_);
}

Args Merge(std::initializer_list<const Args*> sets) {
  Args out;
  for (const Args* set : sets) {
    if (!set) continue;
    for (const auto& [name, value] : *set) out.insert_or_assign(name, value);
  }
  return out;
}

}  // namespace dravo::l10n
