#include "platform/storage/sqlite/exchange_codec.h"

#include <fmt/format.h>

#include <tuple>

#include "base/json.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kSerializeHeaders = "platform.sqlite.error.serialize-headers";
constexpr std::string_view kParseHeaders = "platform.sqlite.error.parse-headers";
constexpr std::string_view kSerializeChaos = "platform.sqlite.error.serialize-chaos-effects";
constexpr std::string_view kParseChaos = "platform.sqlite.error.parse-chaos-effects";

l10n::Error JsonError(const base::json::Error& e) { return l10n::Error::Plain(e.message); }

// The object form of the chaos column.
struct ChaosObject {
  std::string seed;
  std::uint64_t sequence = 0;
  std::vector<traffic::ChaosEffect> effects;

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{
        Member("seed", &ChaosObject::seed, kOmitEmpty),
        Member("sequence", &ChaosObject::sequence, kOmitEmpty),
        Member("effects", &ChaosObject::effects),
    };
  }
};

std::string_view TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(kSpace);
  return s.substr(first, last - first + 1);
}

// Hangs recorded before the reason was kept: a hold shorter than its limit ended with the client.
void FillHangReasons(std::vector<traffic::ChaosEffect>& effects) {
  for (auto& effect : effects) {
    if (!effect.reason.empty() || effect.network != traffic::kNetworkHang || effect.ms == 0) {
      continue;
    }
    effect.reason = effect.ms < effect.limit_ms ? traffic::kHangClient : traffic::kHangLimit;
  }
}

}  // namespace

l10n::Result<std::string> EncodeHeader(const traffic::Header& header) {
  if (header.empty()) return std::string("{}");
  auto text = base::json::Marshal(header);
  if (!text) {
    return std::unexpected(
        l10n::Error::Wrap(JsonError(text.error()), std::string(kSerializeHeaders)));
  }
  return std::move(*text);
}

l10n::Result<traffic::Header> DecodeHeader(std::string_view text) {
  traffic::Header header;
  if (text.empty() || text == "{}") return header;
  auto doc = base::json::Document::Parse(text);
  auto fail = [](l10n::Error cause) {
    return std::unexpected(l10n::Error::Wrap(std::move(cause), std::string(kParseHeaders)));
  };
  if (!doc) return fail(JsonError(doc.error()));
  // The stored form is an object of string arrays; anything else is damage, not absence.
  auto root = doc->Root();
  if (root.IsNull()) return header;
  if (root.kind() != base::json::Node::Kind::kObject) {
    return fail(l10n::Error::Plain("headers are not a JSON object"));
  }
  for (std::size_t i = 0; i < root.Size(); ++i) {
    auto values = root.ValueAt(i);
    if (values.IsNull()) {
      header[std::string(root.KeyAt(i))];
      continue;
    }
    if (values.kind() != base::json::Node::Kind::kArray) {
      return fail(l10n::Error::Plain(fmt::format("header {} is not a list", root.KeyAt(i))));
    }
    auto& list = header[std::string(root.KeyAt(i))];
    list.reserve(values.Size());
    for (std::size_t j = 0; j < values.Size(); ++j) {
      auto value = values.Item(j);
      if (value.IsNull()) {
        list.emplace_back();
        continue;
      }
      if (value.kind() != base::json::Node::Kind::kString) {
        return fail(
            l10n::Error::Plain(fmt::format("a value of header {} is not a text", root.KeyAt(i))));
      }
      list.emplace_back(value.AsString());
    }
  }
  return header;
}

l10n::Result<std::string> EncodeChaosEffects(const std::vector<traffic::ChaosEffect>& effects) {
  if (effects.empty()) return std::string("[]");
  auto text = base::json::Marshal(effects);
  if (!text) {
    return std::unexpected(
        l10n::Error::Wrap(JsonError(text.error()), std::string(kSerializeChaos)));
  }
  return std::move(*text);
}

l10n::Result<std::string> EncodeChaos(const traffic::ChaosRef& chaos) {
  if (chaos.seed.empty() && chaos.sequence == 0) return EncodeChaosEffects(chaos.effects);
  ChaosObject object{chaos.seed, chaos.sequence, chaos.effects};
  auto text = base::json::Marshal(object);
  if (!text) {
    return std::unexpected(
        l10n::Error::Wrap(JsonError(text.error()), std::string(kSerializeChaos)));
  }
  return std::move(*text);
}

l10n::Result<DecodedChaos> DecodeChaos(std::string_view text) {
  DecodedChaos out;
  text = TrimSpace(text);
  if (text.empty() || text == "[]") return out;
  auto fail = [](const base::json::Error& e) {
    return std::unexpected(l10n::Error::Wrap(JsonError(e), std::string(kParseChaos)));
  };
  if (text.front() == '{') {
    ChaosObject object;
    if (auto done = base::json::Unmarshal(text, object); !done) return fail(done.error());
    out.seed = std::move(object.seed);
    out.sequence = object.sequence;
    out.effects = std::move(object.effects);
  } else if (auto done = base::json::Unmarshal(text, out.effects); !done) {
    return fail(done.error());
  }
  FillHangReasons(out.effects);
  return out;
}

l10n::Result<std::vector<traffic::ChaosEffect>> DecodeChaosEffects(std::string_view text) {
  auto chaos = DecodeChaos(text);
  if (!chaos) return std::unexpected(chaos.error());
  return std::move(chaos->effects);
}

std::string FormatStoredTime(base::Time t) { return base::FormatTime(t); }

std::string TimeKeySQL(std::string_view c) {
  return fmt::format(
      "(substr({0}, 1, 19) || substr(CASE WHEN substr({0}, 20, 1) = '.' THEN substr({0}, 21, "
      "length({0}) - 21) ELSE '' END || '000000000', 1, 9))",
      c);
}

std::string TimeKey(std::string_view stored) {
  std::string key(stored.substr(0, 19));
  std::string fraction;
  if (stored.size() > 20 && stored[19] == '.') fraction = stored.substr(20, stored.size() - 21);
  fraction += "000000000";
  key += fraction.substr(0, 9);
  return key;
}

}  // namespace dravo::sqlite
