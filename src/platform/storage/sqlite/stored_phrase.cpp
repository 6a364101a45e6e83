#include "platform/storage/sqlite/stored_phrase.h"

#include <variant>

#include "base/json.h"

namespace dravo::sqlite {
namespace {

void WriteArg(base::json::Writer& w, const l10n::Arg& arg) {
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

l10n::Arg ReadArg(const base::json::Node& n) {
  using Kind = base::json::Node::Kind;
  switch (n.kind()) {
    case Kind::kNull:
      return {};
    case Kind::kBool:
      return n.AsBool();
    case Kind::kInt:
    case Kind::kUint:
    case Kind::kDouble:
      return n.AsDouble();
    case Kind::kString:
      return std::string(n.AsString());
    default:
      return n.Serialize();
  }
}

}  // namespace

std::string EncodePhrase(const l10n::Phrase& phrase) {
  if (phrase.key().empty()) return {};
  base::json::Writer w;
  w.BeginObject();
  w.Key("key");
  w.String(phrase.key());
  if (!phrase.args().empty()) {
    w.Key("args");
    w.BeginObject();
    for (const auto& [name, value] : phrase.args()) {
      w.Key(name);
      WriteArg(w, value);
    }
    w.EndObject();
  }
  w.EndObject();
  auto text = std::move(w).Finish();
  return text ? std::move(*text) : std::string();
}

l10n::Phrase DecodePhrase(std::string_view stored, std::string plain) {
  using Kind = base::json::Node::Kind;
  if (stored.empty()) return l10n::Phrase::Literal(std::move(plain));
  auto doc = base::json::Document::Parse(stored);
  if (!doc || doc->Root().kind() != Kind::kObject) return l10n::Phrase::Literal(std::move(plain));
  auto root = doc->Root();
  std::string key;
  if (auto k = root.Find("key")) {
    if (k->kind() == Kind::kString) {
      key = std::string(k->AsString());
    } else if (!k->IsNull()) {
      return l10n::Phrase::Literal(std::move(plain));
    }
  }
  if (key.empty()) return l10n::Phrase::Literal(std::move(plain));
  l10n::Args args;
  if (auto a = root.Find("args"); a && !a->IsNull()) {
    if (a->kind() != Kind::kObject) return l10n::Phrase::Literal(std::move(plain));
    for (std::size_t i = 0; i < a->Size(); ++i) {
      args[std::string(a->KeyAt(i))] = ReadArg(a->ValueAt(i));
    }
  }
  return l10n::Phrase::Restore(std::move(key), args, std::move(plain));
}

}  // namespace dravo::sqlite
