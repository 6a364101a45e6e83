#include "l10n/arg_json.h"

#include <variant>

namespace dravo::l10n {

void JsonEncode(base::json::Writer& w, const Arg& arg) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          w.Null();
        } else if constexpr (std::is_same_v<V, bool>) {
          w.Bool(v);
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
          w.Int(v);
        } else if constexpr (std::is_same_v<V, std::uint64_t>) {
          w.Uint(v);
        } else if constexpr (std::is_same_v<V, double>) {
          w.Double(v);
        } else {
          w.String(v);
        }
      },
      arg.value());
}

Arg ArgFromJson(const base::json::Node& n) {
  using Kind = base::json::Node::Kind;
  switch (n.kind()) {
    case Kind::kNull:
      return Arg();
    case Kind::kBool:
      return Arg(n.AsBool());
    case Kind::kInt:
    case Kind::kUint:
    case Kind::kDouble:
      return Arg(n.AsDouble());
    case Kind::kString:
      return Arg(n.AsString());
    default:
      return Arg(n.Serialize());
  }
}

void JsonDecode(const base::json::Node& n, Arg& arg, base::json::Decoder&) { arg = ArgFromJson(n); }

}  // namespace dravo::l10n
