#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "base/json_stream.h"
#include "base/utf8.h"
#include "domain/contract/errors.h"
#include "domain/contract/ignore_tokens.h"
#include "domain/contract/path.h"
#include "domain/contract/shape.h"
#include "domain/identifier/identifier.h"

namespace dravo::contract {
namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::size_t kReadChunk = 64 * 1024;

// The identity of a node: all identifier-like keys of one object path share one node, so the
// key is empty for every relation but member.
struct ChildKey {
  int parent;
  Relation rel;
  std::string_view key;
  friend bool operator==(const ChildKey&, const ChildKey&) = default;
};

struct ChildKeyHash {
  std::size_t operator()(const ChildKey& k) const {
    std::size_t h = std::hash<std::string_view>()(k.key);
    return h ^ (static_cast<std::size_t>(k.parent) * 0x9E3779B97F4A7C15ull +
                static_cast<std::size_t>(k.rel));
  }
};

struct Node {
  Field field;
  int parent = -1;
  Relation rel = Relation::kRoot;
  // A member's key, kept where it never moves.
  std::string_view key;
  std::int64_t objects = 0;
  // The node or one of its ancestors is an item or a key step.
  bool repeated = false;
  // Types whose example is kept.
  Types exemplified;
  // The item, key and embedded children, found without the index.
  int item = -1;
  int keyed = -1;
  int embedded = -1;
  // Objects at one path mostly repeat their members in one order: the first member of this
  // node's objects and the member that followed this one, checked before the index.
  int first_member = -1;
  int next_member = -1;
};

std::string StringExample(std::string_view text) {
  std::string kept;
  if (base::utf8::Count(text) > kExampleLength) {
    kept = std::string(base::utf8::Prefix(text, kExampleLength));
    kept += kEllipsis;
    text = kept;
  }
  base::json::Writer w(0, /*escape_html=*/false);
  w.String(text);
  return std::move(w).Finish().value_or(std::string());
}

std::string Example(Types type, std::string_view value) {
  if (type == kNumber) {
    if (value.size() <= kExampleLength) return std::string(value);
    std::string out(value.substr(0, kExampleLength));
    out += kEllipsis;
    return out;
  }
  if (type == kString || type == kJson) return StringExample(value);
  return std::string(value);  // "true", "false", "null"
}

class Builder {
 public:
  Builder() { nodes_.reserve(64); }

  int Child(int parent, Relation rel, std::string_view key) {
    if (parent < 0 && rel != Relation::kRoot) return -1;
    if (rel == Relation::kRoot) {
      if (root_ < 0) root_ = Add(parent, rel, {});
      return root_;
    }
    if (rel == Relation::kMember) {
      if (auto it = index_.find(ChildKey{parent, rel, key}); it != index_.end()) return it->second;
      return Add(parent, rel, key);
    }
    int known = Slot(nodes_[parent], rel);
    if (known >= 0) return known;
    int added = Add(parent, rel, {});
    if (added >= 0) Slot(nodes_[parent], rel) = added;
    return added;
  }

  // The node of a member key; `previous` is the member node of the key before it in the same
  // object, -1 for the first key.
  int MemberOf(int parent, int previous, std::string_view key) {
    if (parent < 0) return -1;
    int hint = previous >= 0 ? nodes_[previous].next_member : nodes_[parent].first_member;
    int node = hint >= 0 && nodes_[hint].key == key && nodes_[hint].rel == Relation::kMember ? hint
               : identifier::Is(key) ? Child(parent, Relation::kKey, {})
                                     : Child(parent, Relation::kMember, key);
    if (node >= 0)
      (previous >= 0 ? nodes_[previous].next_member : nodes_[parent].first_member) = node;
    return node;
  }

  void Record(int node, Types type, std::string_view value) {
    if (node < 0) return;
    Node& n = nodes_[node];
    Field& f = n.field;
    if (f.first.Empty() && type != kNull) f.first = type;
    f.types |= type;
    ++f.count;
    if (type == kObject) ++n.objects;
    if (type == kObject || type == kArray) return;
    if (n.exemplified.Has(type)) return;
    n.exemplified |= type;
    f.examples.emplace(std::string(type.Name()), Example(type, value));
  }

  Partial& partial() { return partial_; }
  bool empty() const { return nodes_.empty(); }

  Shape Finish() && {
    Shape shape;
    shape.fields.reserve(nodes_.size());
    for (Node& n : nodes_) {
      if (n.rel == Relation::kMember) {
        const Node& up = nodes_[n.parent];
        n.field.optional = n.field.count < up.objects;
        if (up.repeated) n.field.of = up.objects;
      }
      shape.fields.push_back(std::move(n.field));
    }
    shape.partial = partial_;
    return shape;
  }

 private:
  static int& Slot(Node& node, Relation rel) {
    return rel == Relation::kItem ? node.item : rel == Relation::kKey ? node.keyed : node.embedded;
  }

  int Add(int parent, Relation rel, std::string_view key) {
    if (nodes_.size() >= kMaxPaths) {
      partial_.paths = true;
      return -1;
    }
    Node node;
    node.parent = parent;
    node.rel = rel;
    if (rel != Relation::kRoot) {
      const Node& up = nodes_[parent];
      node.field.path = ChildPath(up.field.path, rel, key);
      node.repeated = rel == Relation::kItem || rel == Relation::kKey || up.repeated;
    }
    int at = static_cast<int>(nodes_.size());
    if (rel == Relation::kMember) {
      // The index holds views of keys kept where they never move.
      node.key = keys_.emplace_back(key);
      index_.emplace(ChildKey{parent, rel, node.key}, at);
    }
    nodes_.push_back(std::move(node));
    return at;
  }

  int root_ = -1;
  std::vector<Node> nodes_;
  std::deque<std::string> keys_;
  std::unordered_map<ChildKey, int, ChildKeyHash> index_;
  Partial partial_;
};

// Turns the token stream of one JSON text into nodes of the builder.
class Walker final : public base::json::Events {
 public:
  Walker(Builder& builder, int root_parent, Relation root_rel, int base_level)
      : b_(builder), root_parent_(root_parent), root_rel_(root_rel), base_level_(base_level) {}

  void BeginObject() override { Open(false); }
  void BeginArray() override { Open(true); }
  void EndObject() override { Close(); }
  void EndArray() override { Close(); }

  void Key(std::string_view raw) override {
    if (!Take()) return;
    std::string clean;
    std::string_view key = Clean(raw, clean);
    Frame& top = frames_.back();
    top.pending = b_.MemberOf(top.node, top.pending, key);
  }

  void String(std::string_view raw) override {
    if (!Take()) return;
    std::string clean;
    std::string_view value = Clean(raw, clean);
    int node = Target();
    bool json = node >= 0 && StartsContainer(value) && Embed(node, value, Level());
    b_.Record(node, json ? kJson : kString, value);
  }
  void Number(std::string_view literal) override { Scalar(kNumber, literal); }
  void Bool(bool value) override { Scalar(kBoolean, value ? "true" : "false"); }
  void Null() override { Scalar(kNull, "null"); }

  // A value began after the top-level one was complete.
  bool second() const { return second_; }
  // The top-level value was read to its end.
  bool done() const { return handled_ && frames_.empty(); }

 private:
  // The tokenizer tells keys from values, so a frame need not track which one comes next.
  struct Frame {
    int node;
    bool array;
    // The member node of the last key read.
    int pending = -1;
  };

  // Servers do send bytes that are not UTF-8 inside strings: they read as U+FFFD, one each.
  static std::string_view Clean(std::string_view raw, std::string& clean) {
    bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii || base::utf8::Valid(raw)) return raw;
    clean = base::utf8::Sanitize(raw);
    return clean;
  }

  bool Take() {
    if (second_) return false;
    if (handled_ && frames_.empty()) {
      second_ = true;
      return false;
    }
    handled_ = true;
    return true;
  }

  int Level() const { return base_level_ + static_cast<int>(frames_.size()); }

  int Target() {
    if (frames_.empty()) return b_.Child(root_parent_, root_rel_, {});
    const Frame& top = frames_.back();
    if (top.array) return b_.Child(top.node, Relation::kItem, {});
    return top.pending;
  }

  void Open(bool array) {
    if (!Take()) return;
    int node = Target();
    b_.Record(node, array ? kArray : kObject, {});
    if (Level() == kMaxLevel && node >= 0) {
      b_.partial().depth = true;
      node = -1;
    }
    frames_.push_back(Frame{node, array, -1});
  }

  void Close() {
    if (!Take()) return;
    frames_.pop_back();
  }

  void Scalar(Types type, std::string_view value) {
    if (!Take()) return;
    b_.Record(Target(), type, value);
  }

  // Walks the JSON text held in a string as the string's embedded value.
  bool Embed(int node, std::string_view text, int level) {
    IgnoreTokens check;
    if (!base::json::Scan(text, check)) return false;
    if (level >= kMaxLevel) {
      b_.partial().depth = true;
      return false;
    }
    Walker nested(b_, node, Relation::kEmbedded, level + 1);
    base::json::Scan(text, nested);
    return true;
  }

  Builder& b_;
  int root_parent_;
  Relation root_rel_;
  int base_level_;
  std::vector<Frame> frames_;
  bool handled_ = false;
  bool second_ = false;
};

// One parse: pieces of the body go in, the shape comes out.
class Reading {
 public:
  Reading() : walker_(builder_, -1, Relation::kRoot, 0), scanner_(walker_, {true}) {}

  // False once the body can no longer be one JSON document.
  bool Feed(std::string_view piece) {
    if (ok_) ok_ = scanner_.Write(piece);
    return ok_;
  }

  l10n::Result<Shape> Finish(bool cut) && {
    bool complete = ok_ && scanner_.Finish() && walker_.done();
    // The walker stopped recording far above the reader's limit and marked the shape partial.
    if (!complete && scanner_.TooDeep()) return std::move(builder_).Finish();
    // A complete value followed by anything but white space is not one document.
    if (walker_.second() || (!complete && walker_.done())) return std::unexpected(kNotJSON);
    if (!complete) {
      if (!cut || builder_.empty()) return std::unexpected(kNotJSON);
      builder_.partial().body = true;
    }
    return std::move(builder_).Finish();
  }

 private:
  Builder builder_;
  Walker walker_;
  base::json::StreamScanner scanner_;
  bool ok_ = true;
};

}  // namespace

l10n::Result<bool> ReadCapped(const ReadFunc& body,
                              const std::function<bool(std::string_view)>& feed,
                              bool captured_cut) {
  // Left uninitialised: clearing 64 KiB costs more than reading a small body.
  auto storage = std::make_unique_for_overwrite<char[]>(kReadChunk);
  std::span<char> buffer(storage.get(), kReadChunk);
  std::size_t left = kReadLimit;
  bool more = true;
  while (left > 0 && more) {
    auto n = body(std::span<char>(buffer.data(), std::min(left, buffer.size())));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    std::size_t got = std::min(*n, std::min(left, buffer.size()));
    left -= got;
    // The tokenizer stops at the first fault; nothing after it is read.
    more = feed(std::string_view(buffer.data(), got));
  }
  // A fault before the end is a fault, however the body was captured.
  if (!more) return false;
  if (captured_cut) return true;
  if (left > 0) return false;
  char one;
  auto n = body(std::span<char>(&one, 1));
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

l10n::Result<Shape> Parse(const ReadFunc& body, bool captured_cut) {
  Reading reading;
  auto cut = ReadCapped(
      body, [&](std::string_view piece) { return reading.Feed(piece); }, captured_cut);
  if (!cut) return std::unexpected(cut.error());
  return std::move(reading).Finish(*cut);
}

l10n::Result<Shape> Parse(std::string_view body) {
  Reading reading;
  // As from a stream: a fault before the limit is a fault, not a cut.
  bool more = reading.Feed(body.substr(0, std::min(body.size(), kReadLimit)));
  return std::move(reading).Finish(more && body.size() > kReadLimit);
}

}  // namespace dravo::contract
