#pragma once

// The JSON tree that step overrides edit a request body in. Unlike a decoded document it keeps
// what a user wrote: members in document order, repeated keys, numbers as literal text, and
// {{name}} placeholders standing where JSON allows no text. Placeholders are cut out before
// reading, replaced by markers (JSON strings of a NUL, their position and a NUL), and written
// back in their place when the tree is rendered.
//
// Bodies come from shared files: nesting deeper than kMaxDepth and texts over kMaxText are
// refused, and every edit costs about the length of its path, whatever the size of the body.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/fieldpath/path.h"

namespace dravo::chain::body {

inline constexpr std::size_t kMaxDepth = 512;
inline constexpr std::size_t kMaxText = std::size_t{16} << 20;

struct Lookup;

struct Node {
  enum class Kind : std::uint8_t { kLeaf, kObject, kArray };

  Node();
  ~Node();
  Node(Node&&) noexcept;
  Node& operator=(Node&&) noexcept;

  Kind kind = Kind::kLeaf;
  std::string text;                          // a leaf's JSON text
  int placeholder = -1;                      // a leaf that stands for this placeholder
  std::vector<std::string> keys;             // an object's member names, decoded
  std::vector<std::unique_ptr<Node>> items;  // its values, or an array's elements; null: removed
  std::size_t removed = 0;
  std::unique_ptr<Lookup> lookup;  // built on the first edit inside the node
};

// A read value and how deeply it nests (0 for a leaf).
struct Value {
  std::unique_ptr<Node> root;
  std::size_t depth = 0;
};

// The texts of the placeholders cut out of one body and its rows, by marker position.
using Placeholders = std::vector<std::string>;

// Exactly one JSON value after its placeholders are protected; nothing for anything else.
std::optional<Value> Read(std::string_view text, Placeholders& placeholders);
// A leaf of the string encoded as JSON ("<", ">" and "&" as they are).
Value StringLeaf(std::string_view text);
Value NullLeaf();
// A leaf that renders as the placeholder text, appended to the list.
Value PlaceholderLeaf(std::string text, Placeholders& placeholders);

enum class Edited { kDone, kUnreachable, kTooDeep };
struct EditResult {
  Edited outcome = Edited::kDone;
  std::size_t reached = 0;  // the steps up to and including the one that could not be reached
};

// Puts `value` at the path, or removes what is there when `value` is empty.
EditResult Put(Node& root, const fieldpath::Path& path, std::optional<Value> value);

// Compact JSON, or indented by `indent` per level (empty: compact), placeholders restored.
std::string Render(const Node& root, std::string_view indent, const Placeholders& placeholders);

}  // namespace dravo::chain::body
