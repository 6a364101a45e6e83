#include "platform/storage/sqlite/stored_phrase.h"

#include "base/json.h"
#include "l10n/arg_json.h"

namespace dravo::sqlite {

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
      base::json::Encode(w, value);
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
      args[std::string(a->KeyAt(i))] = l10n::ArgFromJson(a->ValueAt(i));
    }
  }
  return l10n::Phrase::Restore(std::move(key), args, std::move(plain));
}

}  // namespace dravo::sqlite
