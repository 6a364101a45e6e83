#include "domain/fieldpath/number_text.h"

#include "base/json_reader.h"

namespace dravo::fieldpath {

namespace {

namespace json = base::json;
using Token = json::Reader::Token;

// As deep as decoding reads, so that whatever decodes can be read here too.
constexpr json::Reader::Options kOptions{.max_nesting = 10000};

// From the first token of an object, to the first token of the value of member `key` in it.
bool EnterMember(json::Reader& reader, Token& token, std::string_view key) {
  if (token != Token::kBeginObject) return false;
  std::optional<json::Reader> found;
  for (;;) {
    token = reader.Next();
    if (token == Token::kEndObject) break;
    if (token != Token::kKey) return false;
    if (reader.value() == key) found = reader;
    reader.Next();
    if (!reader.Skip()) return false;
  }
  if (!found) return false;
  reader = std::move(*found);
  token = reader.Next();
  return true;
}

bool EnterItem(json::Reader& reader, Token& token, std::int64_t index) {
  if (token != Token::kBeginArray || index < 0) return false;
  for (std::int64_t i = 0;; ++i) {
    token = reader.Next();
    if (token == Token::kEndArray || token == Token::kError) return false;
    if (i == index) return true;
    if (!reader.Skip()) return false;
  }
}

}  // namespace

std::optional<std::string> NumberText(std::string_view json, const Path& path) {
  // Embedded documents are decoded strings, held here while the reading is inside them.
  std::string held;
  json::Reader reader(json, kOptions);
  Token token = reader.Next();
  for (const Step& step : path) {
    bool ok = false;
    if (step.embedded) {
      ok = token == Token::kString;
      if (ok) {
        held = std::string(reader.value());
        reader = json::Reader(held, kOptions);
        token = reader.Next();
      }
    } else if (step.array) {
      ok = EnterItem(reader, token, step.index);
    } else {
      ok = EnterMember(reader, token, step.key);
    }
    if (!ok) return std::nullopt;
  }
  if (token != Token::kNumber) return std::nullopt;
  return std::string(reader.value());
}

}  // namespace dravo::fieldpath
