/*
 * Turns a body into the lines to compare: its own lines for text, or canonical ones for a JSON
 * object or array. Document::Of scans JSON with TreeBuilder, which stores every value in one flat
 * vector linked by index. CanonicalWriter then walks that vector and fills the document's buffer,
 * spans, line nodes and paths. A body that does not scan as JSON falls back to Document::OfText,
 * where spans are offsets into the body instead of the buffer.
 */
#include "domain/diff/document.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "base/json.h"
#include "domain/fieldpath/path.h"
#include "domain/fieldpath/value.h"

namespace dravo::diff {
namespace {

// Strings holding JSON are expanded while their depth plus the enclosing expansions stays below
// this.
constexpr int kMaxExpansionDepth = 32;

constexpr std::string_view kBlanks = " \t\r\n";

// One decoded value. Numbers keep their literal text; object members are sorted by key with the
// later of duplicate keys kept.
struct Value {
  ValueKind kind = ValueKind::kNull;
  bool expanded = false;  // decoded from a string that held JSON
  std::string text{};     // a string, a number's literal, or "true"/"false"
  // Children are indexes into the tree, not pointers, because the vector moves its values when it
  // grows.
  std::vector<std::pair<std::string, std::uint32_t>> members{};
  std::vector<std::uint32_t> items{};
};

using Tree = std::vector<Value>;

// Builds values from reading events into one flat tree, which the writer walks without
// recursion.
class TreeBuilder : public base::json::Events {
 public:
  // The depth is that of the string being expanded, and expansions counts the strings already
  // opened around this builder; both are 0 for the body itself.
  TreeBuilder(Tree& tree, int depth, int expansions)
      : tree_(tree), depth_(depth), expansions_(expansions) {}

  std::optional<std::uint32_t> root() const { return root_; }
  bool embedded() const { return embedded_; }

  void BeginObject() override { open_.push_back(Add(Value{.kind = ValueKind::kObject})); }
  void BeginArray() override { open_.push_back(Add(Value{.kind = ValueKind::kArray})); }
  // The stable sort keeps equal keys in input order, so the last of a run is the later duplicate.
  // Members a:1, b:2, a:3 sort to a:1, a:3, b:2 and end as a:3, b:2. A dropped value stays in the
  // tree, but nothing refers to it.
  void EndObject() override {
    auto& members = tree_[open_.back()].members;
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
      // Moving a member onto itself could lose its key, so one already in place is left alone.
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
    members.resize(kept);
    open_.pop_back();
  }
  void EndArray() override { open_.pop_back(); }
  void Key(std::string_view key) override { key_.assign(key); }
  void String(std::string_view value) override {
    int depth = depth_ + static_cast<int>(open_.size());
    if (depth + expansions_ < kMaxExpansionDepth && fieldpath::DecodeEmbedded(value)) {
      // The inner builder appends to the same tree. If its scan fails, cutting back to this mark
      // removes the values it left, and no outer value refers to them because the root is attached
      // only on success. The string is then kept as it is.
      std::size_t mark = tree_.size();
      TreeBuilder inner(tree_, depth, expansions_ + 1);
      if (base::json::Scan(value, inner) && inner.root()) {
        tree_[*inner.root()].expanded = true;
        Attach(*inner.root());
        embedded_ = true;
        return;
      }
      tree_.resize(mark);
    }
    Add(Value{.kind = ValueKind::kString, .text = std::string(value)});
  }
  void Number(std::string_view literal) override {
    Add(Value{.kind = ValueKind::kNumber, .text = std::string(literal)});
  }
  void Bool(bool value) override {
    Add(Value{.kind = ValueKind::kBoolean, .text = value ? "true" : "false"});
  }
  void Null() override { Add(Value{.kind = ValueKind::kNull}); }

 private:
  std::uint32_t Add(Value value) {
    auto index = static_cast<std::uint32_t>(tree_.size());
    tree_.push_back(std::move(value));
    Attach(index);
    return index;
  }
  void Attach(std::uint32_t index) {
    if (open_.empty()) {
      root_ = index;
      return;
    }
    // Add stores the value before it calls Attach, so growth of the tree cannot invalidate this
    // reference.
    Value& parent = tree_[open_.back()];
    if (parent.kind == ValueKind::kObject) {
      parent.members.emplace_back(std::move(key_), index);
      key_.clear();
    } else {
      parent.items.push_back(index);
    }
  }

  Tree& tree_;
  int depth_;
  int expansions_;
  std::vector<std::uint32_t> open_;
  std::string key_;
  std::optional<std::uint32_t> root_;
  bool embedded_ = false;
};

}  // namespace

void AppendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    // A plain char may be signed, and the bytes of é would then be negative and pass for control
    // characters below 0x20.
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
      case '\\':
        out.push_back('\\');
        out.push_back(c);
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (byte < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

// Writes a tree as canonical lines: one value per line, two spaces per level, with the path and
// kind of every line. Equal paths share one index.
class CanonicalWriter {
 public:
  CanonicalWriter(Document& doc, const Tree& tree) : doc_(doc), tree_(tree) {
    doc_.paths_.assign(1, std::string());
  }

  void Write(std::uint32_t root) {
    Open(root, 0, nullptr, 0, true);
    while (!stack_.empty()) {
      // The frame is a copy because Open may push onto the stack and move its elements. The
      // position is therefore advanced on the stored frame, and before Open, after which the top
      // may be the child.
      Frame frame = stack_.back();
      const Value& value = tree_[frame.node];
      bool object = value.kind == ValueKind::kObject;
      std::size_t count = object ? value.members.size() : value.items.size();
      if (frame.next == count) {
        stack_.pop_back();
        BeginLine(frame.depth, nullptr);
        doc_.buffer_.push_back(object ? '}' : ']');
        if (!frame.last) doc_.buffer_.push_back(',');
        // A closing line is not marked as a root, even when its container came from a string; the
        // opening line carries that mark.
        EndLine(frame.path, value.kind, true, false);
        continue;
      }
      std::size_t i = stack_.back().next++;
      bool last = i + 1 == count;
      if (object) {
        const auto& [key, child] = value.members[i];
        Open(child, frame.depth + 1, &key, ValuePath(frame.path, key, false, child), last);
      } else {
        std::uint32_t child = value.items[i];
        Open(child, frame.depth + 1, nullptr, ValuePath(frame.path, {}, true, child), last);
      }
    }
  }

 private:
  struct Frame {
    std::uint32_t node;
    int depth;
    std::uint32_t path;
    bool last;
    std::size_t next;
  };

  std::uint32_t ValuePath(std::uint32_t parent, std::string_view key, bool item,
                          std::uint32_t child) {
    std::uint32_t path = ChildPath(parent, key, item, false);
    // An expanded value takes two steps, for example from "p" to "p~".
    return tree_[child].expanded ? ChildPath(path, {}, false, true) : path;
  }

  std::uint32_t ChildPath(std::uint32_t parent, std::string_view key, bool item, bool embed) {
    // The probe holds a view of the key, which std::less<> can compare with the stored strings, so
    // a hit copies nothing. The flags keep an item or an expansion apart from a member with the
    // same key text.
    auto probe = std::make_tuple(parent, item, embed, key);
    if (auto it = cache_.find(probe); it != cache_.end()) return it->second;
    const std::string& base = doc_.paths_[parent];
    // The new path is built before it is appended, since appending may move the strings and leave
    // base dangling.
    std::string text = embed  ? fieldpath::Embedded(base)
                       : item ? fieldpath::Item(base)
                              : fieldpath::Child(base, key);
    auto index = static_cast<std::uint32_t>(doc_.paths_.size());
    doc_.paths_.push_back(std::move(text));
    cache_.emplace(std::make_tuple(parent, item, embed, std::string(key)), index);
    return index;
  }

  // Writes the line of a value, or the opening line of a container with members or items.
  void Open(std::uint32_t node, int depth, const std::string* key, std::uint32_t path, bool last) {
    const Value& value = tree_[node];
    std::string& out = doc_.buffer_;
    BeginLine(depth, key);
    bool container = value.kind == ValueKind::kObject || value.kind == ValueKind::kArray;
    bool empty = value.members.empty() && value.items.empty();
    // An empty container is written on one line as {} or [] and gets no frame, so it has no
    // closing line.
    if (container && !empty) {
      out.push_back(value.kind == ValueKind::kObject ? '{' : '[');
      EndLine(path, value.kind, false, value.expanded);
      stack_.push_back(Frame{node, depth, path, last, 0});
      return;
    }
    switch (value.kind) {
      case ValueKind::kObject:
        out.append("{}");
        break;
      case ValueKind::kArray:
        out.append("[]");
        break;
      case ValueKind::kString:
        AppendQuoted(out, value.text);
        break;
      case ValueKind::kNull:
        out.append("null");
        break;
      default:
        out.append(value.text);
    }
    if (!last) out.push_back(',');
    EndLine(path, value.kind, false, value.expanded);
  }

  void BeginLine(int depth, const std::string* key) {
    doc_.buffer_.append(static_cast<std::size_t>(depth) * 2, ' ');
    if (key) {
      AppendQuoted(doc_.buffer_, *key);
      doc_.buffer_.append(": ");
    }
  }

  void EndLine(std::uint32_t path, ValueKind kind, bool closing, bool root) {
    // Lines lie end to end in the buffer without newlines; the spans alone separate them.
    std::size_t end = doc_.buffer_.size();
    doc_.spans_.push_back({line_start_, end - line_start_});
    doc_.nodes_.push_back(LineNode{end, path, kind, closing, root});
    line_start_ = end;
  }

  Document& doc_;
  const Tree& tree_;
  std::vector<Frame> stack_;
  std::size_t line_start_ = 0;
  std::map<std::tuple<std::uint32_t, bool, bool, std::string>, std::uint32_t, std::less<>> cache_;
};

Document Document::OfText(std::string_view body) {
  Document doc;
  doc.source_ = body;
  if (body.empty()) return doc;
  std::size_t pos = 0;
  while (true) {
    std::size_t end = body.find('\n', pos);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(pos, end - pos);
    std::size_t keep = line.find_last_not_of(" \t\r");
    // The size drops trailing blanks and the \r of a \r\n, while leading blanks stay. A body
    // ending in a newline yields one more empty line, which the loop below removes with the other
    // empty ones at the end: "a \r\nb\t\n\n\n" gives five spans and keeps two.
    doc.spans_.push_back({pos, keep == std::string_view::npos ? 0 : keep + 1});
    if (end == body.size()) break;
    pos = end + 1;
  }
  while (!doc.spans_.empty() && doc.spans_.back().size == 0) doc.spans_.pop_back();
  return doc;
}

Document Document::Of(std::string_view body) {
  std::size_t first = body.find_first_not_of(kBlanks);
  // A scalar root such as 1 is compared as text, as is a body of blanks alone.
  if (first == std::string_view::npos || (body[first] != '{' && body[first] != '[')) {
    return OfText(body);
  }
  std::string_view trimmed = body.substr(first, body.find_last_not_of(kBlanks) + 1 - first);
  Tree tree;
  TreeBuilder builder(tree, 0, 0);
  if (!base::json::Scan(trimmed, builder) || !builder.root()) return OfText(body);
  Document doc;
  doc.json_ = true;
  doc.embedded_ = builder.embedded();
  CanonicalWriter(doc, tree).Write(*builder.root());
  return doc;
}

}  // namespace dravo::diff
