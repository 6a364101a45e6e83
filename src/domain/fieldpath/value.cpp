/*
 * Follows a parsed path through decoded JSON and turns the result into text. Find applies one step
 * at a time to a current node; an embedded step sends the string through DecodeEmbedded and
 * continues in the new document, whose owner travels with the result. KindOf folds the kinds of a
 * decoded node into those of JSON.
 */
#include "domain/fieldpath/value.h"

namespace dravo::fieldpath {

namespace json = base::json;

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kObject:
      return "object";
    case Kind::kArray:
      return "array";
    case Kind::kString:
      return "string";
    case Kind::kNumber:
      return "number";
    case Kind::kBoolean:
      return "boolean";
    case Kind::kNull:
      return "null";
  }
  return "null";
}

Kind KindOf(const json::Node& value) {
  switch (value.kind()) {
    case json::Node::Kind::kObject:
      return Kind::kObject;
    case json::Node::Kind::kArray:
      return Kind::kArray;
    case json::Node::Kind::kString:
      return Kind::kString;
    // The decoder tells three kinds of number apart, JSON only one, so 1, 18446744073709551615 and
    // 1.5 are all numbers here.
    case json::Node::Kind::kInt:
    case json::Node::Kind::kUint:
    case json::Node::Kind::kDouble:
      return Kind::kNumber;
    case json::Node::Kind::kBool:
      return Kind::kBoolean;
    case json::Node::Kind::kNull:
      return Kind::kNull;
  }
  return Kind::kNull;
}

std::optional<json::Document> DecodeEmbedded(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t\r\n");
  // Scalars such as 42 or a quoted string are valid JSON on their own, so the first character has
  // to rule them out before parsing.
  if (start == std::string_view::npos || (text[start] != '{' && text[start] != '[')) {
    return std::nullopt;
  }
  auto doc = json::Document::Parse(text);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

std::optional<Value> Find(const Path& path, const json::Node& value) {
  Value current{value, nullptr};
  for (const Step& step : path) {
    const json::Node& node = current.node;
    if (step.embedded) {
      if (node.kind() != json::Node::Kind::kString) return std::nullopt;
      auto doc = DecodeEmbedded(node.AsString());
      if (!doc) return std::nullopt;
      // The decoded document holds its own copy of every text, so only the newest one must live.
      auto owner = std::make_shared<const json::Document>(std::move(*doc));
      // The name node refers into current, so it must not be read as the old value after this
      // assignment.
      current = Value{owner->Root(), owner};
    } else if (step.array) {
      // Parse gives no negative index, but a step built by hand may; the sign is tested before the
      // conversion to unsigned.
      if (node.kind() != json::Node::Kind::kArray || step.index < 0 ||
          static_cast<std::uint64_t>(step.index) >= node.Size()) {
        return std::nullopt;
      }
      current.node = node.Item(static_cast<std::size_t>(step.index));
    } else {
      if (node.kind() != json::Node::Kind::kObject) return std::nullopt;
      // Exact names only: a path names one member, never a case-folded neighbour.
      std::optional<json::Node> member;
      for (std::size_t i = 0; i < node.Size() && !member; ++i) {
        if (node.KeyAt(i) == step.key) member = node.ValueAt(i);
      }
      if (!member) return std::nullopt;
      current.node = *member;
    }
  }
  return current;
}

std::string Render(const json::Node& value) {
  switch (value.kind()) {
    case json::Node::Kind::kNull:
      return "null";
    case json::Node::Kind::kBool:
      return value.AsBool() ? "true" : "false";
    case json::Node::Kind::kString:
      // Without quotes the string "5" and the number 5 give the same text.
      return std::string(value.AsString());
    default:
      break;
  }
  json::Writer writer;
  writer.Raw(value.Serialize());
  auto text = std::move(writer).Finish();
  // If the writer yields no text, the serialised form is returned as it is, so Render has no
  // failure result.
  return text ? *text : value.Serialize();
}

}  // namespace dravo::fieldpath
