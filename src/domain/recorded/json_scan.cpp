#include "domain/recorded/json_scan.h"

#include "base/json_reader.h"

namespace dravo::recorded {

namespace json = base::json;

Scan ScanJSON(std::string_view text) {
  // Bodies from any site: bytes that are not UTF-8 and halves of surrogate pairs are read as
  // they come rather than refusing the whole body.
  json::Reader reader(
      text,
      {.max_nesting = kMaxJSONDepth, .allow_invalid_utf8 = true, .replace_lone_surrogates = true});
  using Token = json::Reader::Token;
  auto first = reader.Next();
  if (first != Token::kBeginObject && first != Token::kBeginArray) return {};
  // The path of the value being read: a member's name, or the index of an item (-1 before the
  // first).
  fieldpath::Path path;
  path.push_back(first == Token::kBeginObject ? fieldpath::Step::Named("")
                                              : fieldpath::Step::At(-1));
  std::vector<Leaf> leaves;
  auto leaf = [&](Scalar kind) {
    leaves.push_back({path, kind, std::string(reader.value()), reader.start(), reader.end()});
  };
  for (;;) {
    auto token = reader.Next();
    if (token == Token::kKey) {
      path.back().key.assign(reader.value());
      continue;
    }
    if (token == Token::kEndObject || token == Token::kEndArray) {
      path.pop_back();
      continue;
    }
    if (token == Token::kEnd) break;
    if (token == Token::kError) return {};
    if (path.back().array) ++path.back().index;
    switch (token) {
      case Token::kBeginObject:
        path.push_back(fieldpath::Step::Named(""));
        break;
      case Token::kBeginArray:
        path.push_back(fieldpath::Step::At(-1));
        break;
      case Token::kString:
        leaf(Scalar::kString);
        break;
      case Token::kNumber:
        leaf(Scalar::kNumber);
        break;
      case Token::kTrue:
      case Token::kFalse:
        leaf(Scalar::kBool);
        break;
      default:
        leaf(Scalar::kNull);
        break;
    }
  }
  return {true, std::move(leaves)};
}

std::string InnermostKey(const fieldpath::Path& path) {
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (!it->array && !it->embedded) return it->key;
  }
  return "";
}

std::string ParentKey(const fieldpath::Path& path) {
  bool seen = false;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (it->array || it->embedded) continue;
    if (seen) return it->key;
    seen = true;
  }
  return "";
}

}  // namespace dravo::recorded
