#include "domain/chain/body_tree.h"

#include <deque>
#include <unordered_map>

#include "base/json.h"

namespace dravo::chain::body {

// Finding a member or an element in constant or logarithmic time, whatever the size of the
// node: objects keep the live positions of each name in order, arrays count their live elements
// in a Fenwick tree once one was removed.
struct Lookup {
  std::unordered_map<std::string, std::deque<std::size_t>> members;
  std::vector<std::int64_t> live;  // Fenwick tree over the elements, 1-based
};

Node::Node() = default;
Node::~Node() = default;
Node::Node(Node&&) noexcept = default;
Node& Node::operator=(Node&&) noexcept = default;

namespace {

namespace json = base::json;

std::string Marker(std::size_t index) { return "\"\\u0000" + std::to_string(index) + "\\u0000\""; }

// The placeholder a decoded marker string stands for, or -1.
int MarkerIndex(std::string_view text, std::size_t count) {
  if (text.size() < 3 || text.front() != '\0' || text.back() != '\0') return -1;
  std::string_view digits = text.substr(1, text.size() - 2);
  if (digits.size() > 9) return -1;
  std::size_t index = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    index = index * 10 + static_cast<std::size_t>(c - '0');
  }
  return index < count ? static_cast<int>(index) : -1;
}

// Placeholders outside string literals become markers; each cut runs from "{{" to the first
// "}}" after it. One pass: once no "}}" follows, no later "{{" can have one.
std::string Protect(std::string_view text, Placeholders& placeholders) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  bool closes_ahead = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < text.size()) {
        out += text[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' && closes_ahead && text.substr(i).starts_with("{{")) {
      std::size_t close = text.find("}}", i + 2);
      if (close == std::string_view::npos) {
        closes_ahead = false;
      } else {
        out += Marker(placeholders.size());
        placeholders.emplace_back(text.substr(i, close + 2 - i));
        i = close + 1;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string Encode(std::string_view text) {
  json::Writer writer(0, /*escape_html=*/false);
  writer.String(text);
  auto encoded = std::move(writer).Finish();
  return encoded ? *encoded : std::string("\"\"");
}

// Builds the tree from the reader's events; refuses nesting past kMaxDepth.
class Builder : public json::Events {
 public:
  explicit Builder(const Placeholders& placeholders) : placeholders_(placeholders) {}

  void BeginObject() override { Open(Node::Kind::kObject); }
  void EndObject() override { Close(); }
  void BeginArray() override { Open(Node::Kind::kArray); }
  void EndArray() override { Close(); }
  void Key(std::string_view key) override {
    if (!too_deep_) key_ = std::string(key);
  }
  void String(std::string_view value) override {
    auto leaf = std::make_unique<Node>();
    leaf->placeholder = MarkerIndex(value, placeholders_.size());
    leaf->text = Encode(value);
    Add(std::move(leaf));
  }
  void Number(std::string_view literal) override { AddLeaf(std::string(literal)); }
  void Bool(bool value) override { AddLeaf(value ? "true" : "false"); }
  void Null() override { AddLeaf("null"); }

  bool too_deep() const { return too_deep_; }
  std::size_t depth() const { return deepest_; }
  std::unique_ptr<Node> Take() { return std::move(root_); }

 private:
  void AddLeaf(std::string text) {
    auto leaf = std::make_unique<Node>();
    leaf->text = std::move(text);
    Add(std::move(leaf));
  }
  // Returns the node added, or null when it was dropped.
  Node* Add(std::unique_ptr<Node> node) {
    if (too_deep_) return nullptr;
    Node* raw = node.get();
    if (open_.empty()) {
      root_ = std::move(node);
      return raw;
    }
    Node& parent = *open_.back();
    if (parent.kind == Node::Kind::kObject) parent.keys.push_back(std::move(key_));
    parent.items.push_back(std::move(node));
    return raw;
  }
  void Open(Node::Kind kind) {
    if (too_deep_ || open_.size() >= kMaxDepth) {
      too_deep_ = true;
      return;
    }
    auto node = std::make_unique<Node>();
    node->kind = kind;
    open_.push_back(Add(std::move(node)));
    deepest_ = std::max(deepest_, open_.size());
  }
  void Close() {
    if (!too_deep_) open_.pop_back();
  }

  const Placeholders& placeholders_;
  std::unique_ptr<Node> root_;
  std::vector<Node*> open_;
  std::string key_;
  std::size_t deepest_ = 0;
  bool too_deep_ = false;
};

// ---- Lookups --------------------------------------------------------------------------------

Lookup& LookupOf(Node& node) {
  if (node.lookup) return *node.lookup;
  node.lookup = std::make_unique<Lookup>();
  if (node.kind == Node::Kind::kObject) {
    for (std::size_t i = 0; i < node.keys.size(); ++i) {
      if (node.items[i]) node.lookup->members[node.keys[i]].push_back(i);
    }
  }
  return *node.lookup;
}

void BuildLive(Node& array, Lookup& lookup) {
  std::size_t n = array.items.size();
  lookup.live.assign(n + 1, 0);
  for (std::size_t i = 1; i <= n; ++i) {
    lookup.live[i] += array.items[i - 1] ? 1 : 0;
    std::size_t parent = i + (i & (~i + 1));
    if (parent <= n) lookup.live[parent] += lookup.live[i];
  }
}

// The position of the live element `index` (0-based), or nothing past the end.
std::optional<std::size_t> ElementAt(Node& array, std::int64_t index) {
  if (index < 0) return std::nullopt;
  auto wanted = static_cast<std::size_t>(index);
  if (wanted >= array.items.size() - array.removed) return std::nullopt;
  if (array.removed == 0) return wanted;
  Lookup& lookup = LookupOf(array);
  std::size_t n = array.items.size();
  std::size_t position = 0;
  auto rest = static_cast<std::int64_t>(wanted) + 1;
  std::size_t step = 1;
  while (step * 2 <= n) step *= 2;
  for (; step > 0; step /= 2) {
    if (position + step <= n && lookup.live[position + step] < rest) {
      position += step;
      rest -= lookup.live[position];
    }
  }
  return position;  // the 1-based position found is this 0-based one
}

void RemoveElement(Node& array, std::size_t position) {
  Lookup& lookup = LookupOf(array);
  if (lookup.live.empty()) BuildLive(array, lookup);
  array.items[position] = nullptr;
  ++array.removed;
  for (std::size_t i = position + 1; i < lookup.live.size(); i += i & (~i + 1)) --lookup.live[i];
}

std::optional<std::size_t> FirstMember(Node& object, const std::string& key) {
  Lookup& lookup = LookupOf(object);
  auto it = lookup.members.find(key);
  if (it == lookup.members.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

void AppendMember(Node& object, const std::string& key, std::unique_ptr<Node> value) {
  Lookup& lookup = LookupOf(object);
  lookup.members[key].push_back(object.keys.size());
  object.keys.push_back(key);
  object.items.push_back(std::move(value));
}

void RemoveFirstMember(Node& object, const std::string& key) {
  Lookup& lookup = LookupOf(object);
  auto it = lookup.members.find(key);
  if (it == lookup.members.end() || it->second.empty()) return;
  object.items[it->second.front()] = nullptr;
  it->second.pop_front();
  ++object.removed;
}

// ---- Rendering ------------------------------------------------------------------------------

class Renderer {
 public:
  Renderer(std::string_view indent, const Placeholders& placeholders)
      : indent_(indent), placeholders_(placeholders) {}

  void Write(const Node& node, std::size_t depth) {
    if (node.kind == Node::Kind::kLeaf) {
      if (node.placeholder >= 0) {
        out_ += placeholders_[static_cast<std::size_t>(node.placeholder)];
      } else {
        out_ += node.text;
      }
      return;
    }
    bool object = node.kind == Node::Kind::kObject;
    out_ += object ? '{' : '[';
    bool first = true;
    for (std::size_t i = 0; i < node.items.size(); ++i) {
      if (!node.items[i]) continue;
      if (!first) out_ += ',';
      first = false;
      Newline(depth + 1);
      if (object) {
        WriteKey(node.keys[i]);
        out_ += indent_.empty() ? ":" : ": ";
      }
      Write(*node.items[i], depth + 1);
    }
    if (!first) Newline(depth);
    out_ += object ? '}' : ']';
  }

  std::string Take() && { return std::move(out_); }

 private:
  void WriteKey(const std::string& key) {
    int placeholder = MarkerIndex(key, placeholders_.size());
    if (placeholder >= 0) {
      out_ += placeholders_[static_cast<std::size_t>(placeholder)];
    } else {
      out_ += Encode(key);
    }
  }
  void Newline(std::size_t depth) {
    if (indent_.empty()) return;
    out_ += '\n';
    for (std::size_t i = 0; i < depth; ++i) out_ += indent_;
  }

  std::string_view indent_;
  const Placeholders& placeholders_;
  std::string out_;
};

}  // namespace

std::optional<Value> Read(std::string_view text, Placeholders& placeholders) {
  if (text.size() > kMaxText) return std::nullopt;
  std::size_t before = placeholders.size();
  std::string protected_text = Protect(text, placeholders);
  Builder builder(placeholders);
  bool read = json::Scan(protected_text, builder);
  if (!read || builder.too_deep()) {
    placeholders.resize(before);
    return std::nullopt;
  }
  return Value{builder.Take(), builder.depth()};
}

Value StringLeaf(std::string_view text) {
  auto leaf = std::make_unique<Node>();
  leaf->text = Encode(text);
  return Value{std::move(leaf), 0};
}

Value NullLeaf() {
  auto leaf = std::make_unique<Node>();
  leaf->text = "null";
  return Value{std::move(leaf), 0};
}

Value PlaceholderLeaf(std::string text, Placeholders& placeholders) {
  auto leaf = std::make_unique<Node>();
  leaf->placeholder = static_cast<int>(placeholders.size());
  leaf->text = Marker(placeholders.size());
  placeholders.push_back(std::move(text));
  return Value{std::move(leaf), 0};
}

EditResult Put(Node& root, const fieldpath::Path& path, std::optional<Value> value) {
  bool remove = !value.has_value();
  // The value's nesting below the node it goes in; the tree never grows past kMaxDepth.
  if (!remove && path.size() + value->depth > kMaxDepth) return {Edited::kTooDeep, path.size()};
  Node* current = &root;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const fieldpath::Step& step = path[i];
    bool last = i + 1 == path.size();
    if (step.array) {
      if (current->kind != Node::Kind::kArray) return {Edited::kUnreachable, i + 1};
      auto position = ElementAt(*current, step.index);
      if (!position) return {Edited::kUnreachable, i + 1};
      if (!last) {
        current = current->items[*position].get();
      } else if (remove) {
        RemoveElement(*current, *position);
      } else {
        current->items[*position] = std::move(value->root);
      }
      continue;
    }
    if (current->kind != Node::Kind::kObject) return {Edited::kUnreachable, i + 1};
    auto position = FirstMember(*current, step.key);
    if (last) {
      if (remove) {
        RemoveFirstMember(*current, step.key);
      } else if (position) {
        current->items[*position] = std::move(value->root);
      } else {
        AppendMember(*current, step.key, std::move(value->root));
      }
      continue;
    }
    if (position) {
      current = current->items[*position].get();
      continue;
    }
    if (remove) return {Edited::kDone, 0};
    if (path[i + 1].array) return {Edited::kUnreachable, i + 2};
    auto object = std::make_unique<Node>();
    object->kind = Node::Kind::kObject;
    Node* next = object.get();
    AppendMember(*current, step.key, std::move(object));
    current = next;
  }
  return {Edited::kDone, 0};
}

std::string Render(const Node& root, std::string_view indent, const Placeholders& placeholders) {
  Renderer renderer(indent, placeholders);
  renderer.Write(root, 0);
  return std::move(renderer).Take();
}

}  // namespace dravo::chain::body
