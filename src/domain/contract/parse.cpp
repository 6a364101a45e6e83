#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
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

// What each key and value reads comes first and the field last: most events touch one cache
// line of a node.
struct Node {
  // Provided, so that a new node is not zero-filled before its members are set.
  Node() {}

  Relation rel = Relation::kRoot;
  // The field's types, first type and count, moved into it when the shape is made.
  Types types;
  Types first;
  // Types whose example is kept.
  Types exemplified;
  // The node or one of its ancestors is an item or a key step.
  bool repeated = false;
  std::int64_t count = 0;
  int parent = -1;
  // Objects at one path mostly repeat their members in one order: the first member of this
  // node's objects and the member that followed this one, checked before the index.
  int first_member = -1;
  int next_member = -1;
  // A member's key: where it starts in the builder's key text, its length and its KeyWord,
  // which tells most keys apart without reading the text.
  std::uint32_t key_at = 0;
  std::uint32_t key_size = 0;
  std::uint64_t key_word = 0;
  // The item, key and embedded children, found without the index.
  int item = -1;
  int keyed = -1;
  int embedded = -1;
  // The speculative walk whose undo log already holds this node's state.
  std::uint32_t saved = 0;
  std::int64_t objects = 0;
  Field field;
};

// What a speculative walk may change in a node that existed before it began.
struct SavedNode {
  int node;
  Types types;
  Types first;
  Types exemplified;
  std::int64_t count;
  std::int64_t objects;
  int item;
  int keyed;
  int embedded;
  int first_member;
  int next_member;
};

// Whether the JSON writer keeps every byte as it is: printable ASCII without quote or backslash.
bool Plain(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  }
  return true;
}

std::string StringExample(std::string_view text) {
  if (text.size() <= kExampleLength && Plain(text)) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
  }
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

// Equality of two texts, short ones without a call: keys are mostly a few bytes.
bool SameText(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  auto word = [](const char* at) {
    std::uint32_t w;
    std::memcpy(&w, at, 4);
    return w;
  };
  // Longer ones in eight-byte words, the last one overlapping: no call.
  if (n > 8) {
    auto long_word = [](const char* at) {
      std::uint64_t w;
      std::memcpy(&w, at, 8);
      return w;
    };
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (long_word(a.data() + i) != long_word(b.data() + i)) return false;
    }
    return long_word(a.data() + n - 8) == long_word(b.data() + n - 8);
  }
  // The first and the last four bytes, which overlap or meet for four to eight.
  if (n >= 4) {
    return word(a.data()) == word(b.data()) && word(a.data() + n - 4) == word(b.data() + n - 4);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Whether no byte has its high bit set, read in words (the last ones overlapping).
bool Ascii(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::uint64_t bits = 0;
  auto word = [](const char* at, std::size_t size) {
    std::uint64_t w = 0;
    std::memcpy(&w, at, size);
    return w;
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) bits |= word(p + i, 8);
    bits |= word(p + n - 8, 8);
  } else if (n >= 4) {
    bits = word(p, 4) | word(p + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) bits |= static_cast<unsigned char>(p[i]);
  }
  return (bits & 0x8080808080808080ull) == 0;
}

// An open container. The tokenizer tells keys from values, so a frame need not track which one
// comes next.
struct Frame {
  int node;
  bool array;
  // The member node of the last key read.
  int pending = -1;
};

struct Mark {
  std::size_t nodes;
  std::size_t undo;
  Partial partial;
  std::uint32_t serial;
};

// The containers of one parse. Each thread keeps one between parses, so that a small body
// costs little more than the shape it gives: the read buffer, the node table, the member index
// and the stacks are cleared, not allocated, for the next one.
struct Scratch {
  std::vector<Node> nodes;
  // The member keys one after the other.
  std::string keys;
  // The member index: open addressing over node numbers, -1 for a free slot.
  std::vector<int> slots;
  std::vector<Mark> marks;
  std::vector<SavedNode> undo;
  std::vector<Frame> frames;
  std::unique_ptr<char[]> buffer;
  bool busy = false;

  void Reset() {
    nodes.clear();
    keys.clear();
    // A large index is given back rather than cleared; the next parse grows its own.
    if (slots.size() > kSmallIndex) {
      std::vector<int>().swap(slots);
    } else {
      std::fill(slots.begin(), slots.end(), -1);
    }
    marks.clear();
    undo.clear();
    frames.clear();
  }

  // What one unusual body grew is not kept for the thread's life.
  void Trim() {
    if (nodes.capacity() > 256) std::vector<Node>().swap(nodes);
    if (keys.capacity() > (16 << 10)) std::string().swap(keys);
    if (undo.capacity() > 256) std::vector<SavedNode>().swap(undo);
    if (frames.capacity() > 64) std::vector<Frame>().swap(frames);
    if (marks.capacity() > 64) std::vector<Mark>().swap(marks);
  }

  static constexpr std::size_t kSmallIndex = 128;
};

// The thread's scratch while it is free; a parse begun inside another one on the same thread
// (from a body stream, say) gets scratch of its own.
class ScratchLease {
 public:
  ScratchLease() {
    thread_local Scratch kept;
    if (kept.busy) {
      own_ = std::make_unique<Scratch>();
      scratch_ = own_.get();
    } else {
      scratch_ = &kept;
    }
    // Left reset by the parse before.
    scratch_->busy = true;
  }
  ~ScratchLease() {
    scratch_->Reset();
    scratch_->Trim();
    scratch_->busy = false;
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;

  Scratch& operator*() const { return *scratch_; }

 private:
  std::unique_ptr<Scratch> own_;
  Scratch* scratch_;
};

template <class Word>
std::uint64_t Load(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The last eight bytes of a key, or all of a shorter one, in one word: with the key's length,
// the whole of a key of up to eight bytes. Read in overlapping words rather than gathered byte
// by byte through memory, which a load of the whole word would then wait for.
std::uint64_t KeyWord(std::string_view key) {
  const char* p = key.data();
  const std::size_t n = key.size();
  if (n >= 8) return Load<std::uint64_t>(p + n - 8);
  if (n >= 4) return Load<std::uint32_t>(p) | Load<std::uint32_t>(p + n - 4) << 32;
  if (n == 0) return 0;
  return static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
         static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
}

// Keys are mostly short: their bytes in words, each mixed with the one before.
std::size_t KeyHash(int parent, std::string_view key) {
  std::uint64_t h = static_cast<std::uint64_t>(parent) * 0x9E3779B97F4A7C15ull ^ key.size();
  for (std::size_t i = 0; i + 8 < key.size(); i += 8) {
    h = (h ^ Load<std::uint64_t>(key.data() + i)) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  h = (h ^ KeyWord(key)) * 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  return static_cast<std::size_t>(h);
}

class Builder {
 public:
  // Takes the scratch's containers for the parse and gives them back after it.
  explicit Builder(Scratch& scratch)
      : scratch_(scratch),
        nodes_(std::move(scratch.nodes)),
        keys_(std::move(scratch.keys)),
        slots_(std::move(scratch.slots)),
        marks_(std::move(scratch.marks)),
        undo_(std::move(scratch.undo)) {}
  ~Builder() {
    scratch_.nodes = std::move(nodes_);
    scratch_.keys = std::move(keys_);
    scratch_.slots = std::move(slots_);
    scratch_.marks = std::move(marks_);
    scratch_.undo = std::move(undo_);
  }
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  int Child(int parent, Relation rel, std::string_view key) {
    if (parent < 0 && rel != Relation::kRoot) return -1;
    if (rel == Relation::kRoot) {
      if (root_ < 0) root_ = Add(parent, rel, {});
      return root_;
    }
    if (rel == Relation::kMember) {
      if (int known = Find(parent, key); known >= 0) return known;
      return Add(parent, rel, key);
    }
    int known = Slot(nodes_[parent], rel);
    if (known >= 0) return known;
    int added = Add(parent, rel, {});
    if (added >= 0) {
      Touch(parent);
      Slot(nodes_[parent], rel) = added;
    }
    return added;
  }

  // The node of a member key; `previous` is the member node of the key before it in the same
  // object, -1 for the first key.
  int MemberOf(int parent, int previous, std::string_view key) {
    if (parent < 0) return -1;
    int hint = previous >= 0 ? nodes_[previous].next_member : nodes_[parent].first_member;
    if (hint >= 0 && IsMember(hint, key)) {
      return hint;
    }
    return Missed(parent, previous, hint, key);
  }

  // The member node that the key after `previous` (-1: the first key) mostly is; -1 for none.
  int Hint(int parent, int previous) const {
    return previous >= 0 ? nodes_[previous].next_member : nodes_[parent].first_member;
  }
  bool IsMember(int node, std::string_view key) const {
    const Node& n = nodes_[node];
    return n.rel == Relation::kMember && n.key_size == key.size() && n.key_word == KeyWord(key) &&
           (key.size() <= 8 || SameText(KeyOf(node), key));
  }
  int ItemOf(int parent) {
    if (parent < 0) return -1;
    int item = nodes_[parent].item;
    return item >= 0 ? item : Child(parent, Relation::kItem, {});
  }

  // Whether the node keeps an example of the type already.
  bool Exemplified(int node, Types type) const { return nodes_[node].exemplified.Has(type); }

  // The item child of a node, -1 when it has none yet.
  int KnownItem(int parent) const { return parent < 0 ? -1 : nodes_[parent].item; }

  // Record of a scalar type the node already keeps an example of, outside an embedded walk;
  // false, changing nothing, otherwise.
  bool CountKept(int node, Types type) {
    Node& n = nodes_[node];
    if (!marks_.empty() || !n.exemplified.Has(type)) return false;
    if (n.first.Empty() && type != kNull) n.first = type;
    n.types |= type;
    ++n.count;
    return true;
  }

  void Record(int node, Types type, std::string_view value) {
    if (node < 0) return;
    Touch(node);
    Node& n = nodes_[node];
    if (n.first.Empty() && type != kNull) n.first = type;
    n.types |= type;
    ++n.count;
    if (type == kObject) ++n.objects;
    if (type == kObject || type == kArray) return;
    if (n.exemplified.Has(type)) return;
    Exemplify(n, type, value);
  }

  Partial& partial() { return partial_; }
  bool empty() const { return nodes_.empty(); }

  // Embedded JSON is walked while it is read, before the reader knows the text is JSON: a walk
  // begun here is kept by Keep or undone by Undo, and walks nest.
  void Speculate() { marks_.push_back(Mark{nodes_.size(), undo_.size(), partial_, ++serial_}); }

  void Keep() {
    marks_.pop_back();
    if (marks_.empty()) undo_.clear();
  }

  void Undo() {
    const Mark mark = marks_.back();
    marks_.pop_back();
    for (std::size_t i = undo_.size(); i > mark.undo; --i) Restore(undo_[i - 1]);
    undo_.resize(mark.undo);
    while (nodes_.size() > mark.nodes) {
      const Node& n = nodes_.back();
      if (n.rel == Relation::kMember) Unindex(static_cast<int>(nodes_.size() - 1));
      nodes_.pop_back();
    }
    partial_ = mark.partial;
  }

  Shape Finish() && {
    Shape shape;
    shape.fields.reserve(nodes_.size());
    for (Node& n : nodes_) {
      if (n.rel == Relation::kMember) {
        const Node& up = nodes_[n.parent];
        n.field.optional = n.count < up.objects;
        if (up.repeated) n.field.of = up.objects;
      }
      n.field.types = n.types;
      n.field.count = n.count;
      n.field.first = n.first;
      shape.fields.push_back(std::move(n.field));
    }
    shape.partial = partial_;
    return shape;
  }

 private:
  static int& Slot(Node& node, Relation rel) {
    return rel == Relation::kItem ? node.item : rel == Relation::kKey ? node.keyed : node.embedded;
  }

  std::string_view KeyOf(int node) const {
    const Node& n = nodes_[node];
    return std::string_view(keys_.data() + n.key_at, n.key_size);
  }

  int Find(int parent, std::string_view key) const {
    if (slots_.empty()) return -1;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = KeyHash(parent, key) & mask;; at = (at + 1) & mask) {
      const int node = slots_[at];
      if (node < 0) return -1;
      if (nodes_[node].parent == parent && SameText(KeyOf(node), key)) return node;
    }
  }

  // `key` is the node's key as it came, not the copy just written: reading that back at once
  // would wait for the write.
  void Index(int node, std::string_view key) {
    const Node& n = nodes_[node];
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = KeyHash(n.parent, key) & mask;
    while (slots_[at] >= 0) at = (at + 1) & mask;
    slots_[at] = node;
    ++members_;
  }

  // Members are dropped in the reverse order of their adding, and the index is rebuilt in node
  // order: clearing the slot of the last one gives the index as it was before it came.
  void Unindex(int node) {
    const Node& n = nodes_[node];
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = KeyHash(n.parent, KeyOf(node)) & mask;
    while (slots_[at] != node) at = (at + 1) & mask;
    slots_[at] = -1;
    --members_;
    keys_.resize(n.key_at);
  }

  void Grow() {
    std::size_t size = std::max<std::size_t>(Scratch::kSmallIndex, slots_.size() * 2);
    slots_.assign(size, -1);
    members_ = 0;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (nodes_[i].rel == Relation::kMember)
        Index(static_cast<int>(i), KeyOf(static_cast<int>(i)));
    }
  }

  int Add(int parent, Relation rel, std::string_view key) {
    if (nodes_.size() >= kMaxPaths) {
      partial_.paths = true;
      return -1;
    }
    // At most half the slots are taken.
    if (rel == Relation::kMember && (members_ + 1) * 2 > slots_.size()) Grow();
    int at = static_cast<int>(nodes_.size());
    Node& node = nodes_.emplace_back();
    node.parent = parent;
    node.rel = rel;
    if (rel != Relation::kRoot) {
      const Node& up = nodes_[parent];
      node.field.path = ChildPath(up.field.path, rel, key);
      node.repeated = rel == Relation::kItem || rel == Relation::kKey || up.repeated;
    }
    if (rel == Relation::kMember) {
      node.key_at = static_cast<std::uint32_t>(keys_.size());
      node.key_size = static_cast<std::uint32_t>(key.size());
      node.key_word = KeyWord(key);
      keys_ += key;
      Index(at, key);
    }
    return at;
  }

  // The node of a key the hint did not give, which then becomes the hint; out of line, as the
  // hint mostly gives it.
  [[gnu::noinline]] int Missed(int parent, int previous, int hint, std::string_view key) {
    int node = identifier::Is(key) ? Child(parent, Relation::kKey, {})
                                   : Child(parent, Relation::kMember, key);
    if (node >= 0 && node != hint) {
      Touch(previous >= 0 ? previous : parent);
      (previous >= 0 ? nodes_[previous].next_member : nodes_[parent].first_member) = node;
    }
    return node;
  }

  // Out of line: it runs once per type and path, Record once per value.
  [[gnu::noinline]] static void Exemplify(Node& n, Types type, std::string_view value) {
    n.exemplified |= type;
    n.field.examples.emplace(std::string(type.Name()), Example(type, value));
  }

  // Logs the node's state once per speculative walk before the walk first changes it; nodes the
  // walk added itself are dropped whole instead.
  void Touch(int node) {
    if (marks_.empty()) return;
    const Mark& mark = marks_.back();
    Node& n = nodes_[node];
    if (static_cast<std::size_t>(node) >= mark.nodes || n.saved == mark.serial) return;
    n.saved = mark.serial;
    undo_.push_back(SavedNode{node, n.types, n.first, n.exemplified, n.count, n.objects, n.item,
                              n.keyed, n.embedded, n.first_member, n.next_member});
  }

  void Restore(const SavedNode& s) {
    Node& n = nodes_[s.node];
    // Examples are only ever added, one per type newly exemplified.
    const Types added = n.exemplified.Without(s.exemplified);
    for (std::uint8_t bit = 1; bit != 0; bit = static_cast<std::uint8_t>(bit << 1)) {
      if (added.Has(Types(bit))) n.field.examples.erase(std::string(Types(bit).Name()));
    }
    n.types = s.types;
    n.first = s.first;
    n.exemplified = s.exemplified;
    n.count = s.count;
    n.objects = s.objects;
    n.item = s.item;
    n.keyed = s.keyed;
    n.embedded = s.embedded;
    n.first_member = s.first_member;
    n.next_member = s.next_member;
  }

  Scratch& scratch_;
  int root_ = -1;
  std::vector<Node> nodes_;
  std::string keys_;
  std::vector<int> slots_;
  std::size_t members_ = 0;
  Partial partial_;
  std::vector<Mark> marks_;
  std::vector<SavedNode> undo_;
  std::uint32_t serial_ = 0;
};

// Turns the token stream of one JSON text into nodes of the builder. The walkers of a body and
// of the texts embedded in it share one stack of frames: each owns those above the frames open
// when it began, and leaves the stack as it found it.
class Walker final : public base::json::Events {
 public:
  Walker(Builder& builder, std::vector<Frame>& frames, int root_parent, Relation root_rel,
         int base_level)
      : b_(builder),
        frames_(frames),
        bottom_(frames.size()),
        root_parent_(root_parent),
        root_rel_(root_rel),
        base_level_(base_level) {}
  ~Walker() override { frames_.resize(bottom_); }
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  void BeginObject() override { Open(false); }
  void BeginArray() override { Open(true); }
  void EndObject() override { Close(); }
  void EndArray() override { Close(); }

  void Key(std::string_view raw) override {
    if (!Take()) return;
    Frame& top = frames_.back();
    if (top.node < 0) return;
    // Kept keys are clean, so raw bytes equal to one need no cleaning.
    int hint = b_.Hint(top.node, top.pending);
    if (hint >= 0 && b_.IsMember(hint, raw)) {
      top.pending = hint;
      return;
    }
    KeyMissed(top, raw);
  }

  void String(std::string_view raw) override {
    if (!MayHoldContainer(raw) && Counted(kString)) return;
    AnyString(raw);
  }
  void Number(std::string_view literal) override {
    if (!Counted(kNumber)) Scalar(kNumber, literal);
  }
  void Bool(bool value) override {
    if (!Counted(kBoolean)) Scalar(kBoolean, value ? "true" : "false");
  }
  void Null() override {
    if (!Counted(kNull)) Scalar(kNull, "null");
  }

  // A value began after the top-level one was complete.
  bool second() const { return second_; }
  // The top-level value was read to its end.
  bool done() const { return done_; }

 private:
  // The usual value, without a call: a scalar inside a container, at a path that exists and
  // keeps an example of its type, outside an embedded walk. It is counted as Record would;
  // false for any other, which the full path then takes.
  bool Counted(Types type) {
    if (done_ || depth_ == 0) return false;
    const Frame& top = frames_.back();
    int node = top.array ? b_.KnownItem(top.node) : top.pending;
    if (node < 0) return !top.array || top.node < 0;  // under a path not recorded: nothing to do
    return b_.CountKept(node, type);
  }

  [[gnu::noinline]] void AnyString(std::string_view raw) {
    if (!Take()) return;
    int node = Target();
    // Most strings neither hold JSON nor give their path's example: their bytes are not read.
    if (node >= 0 && (MayHoldContainer(raw) || !b_.Exemplified(node, kString))) {
      ReadString(node, raw);
    } else {
      b_.Record(node, kString, {});
    }
    Ended();
  }

  // Servers do send bytes that are not UTF-8 inside strings: they read as U+FFFD, one each.
  std::string_view Clean(std::string_view raw) { return Ascii(raw) ? raw : CleanText(raw); }

  [[gnu::noinline]] std::string_view CleanText(std::string_view raw) {
    if (base::utf8::Valid(raw)) return raw;
    clean_ = base::utf8::Sanitize(raw);
    return clean_;
  }

  // False only where StartsContainer is false: a first byte other than a blank or a bracket.
  static bool MayHoldContainer(std::string_view text) {
    if (text.empty()) return false;
    const char c = text.front();
    return c == '{' || c == '[' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
  }

  // Out of line, so that the usual key costs no saved registers.
  [[gnu::noinline]] void KeyMissed(Frame& top, std::string_view raw) {
    top.pending = b_.MemberOf(top.node, top.pending, Clean(raw));
  }

  [[gnu::noinline]] void ReadString(int node, std::string_view raw) {
    std::string_view value = Clean(raw);
    bool json = StartsContainer(value) && Embed(node, value, Level());
    b_.Record(node, json ? kJson : kString, value);
  }

  bool Take() {
    if (done_) [[unlikely]] {
      second_ = true;
      return false;
    }
    return true;
  }

  bool Inside() const { return depth_ > 0; }
  // A value just read or closed ends the top-level one when no container is open.
  void Ended() {
    if (!Inside()) done_ = true;
  }

  int Level() const { return base_level_ + depth_; }

  int Target() {
    if (!Inside()) return b_.Child(root_parent_, root_rel_, {});
    const Frame& top = frames_.back();
    if (top.array) return b_.ItemOf(top.node);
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
    ++depth_;
  }

  void Close() {
    if (!Take()) return;
    frames_.pop_back();
    --depth_;
    Ended();
  }

  [[gnu::noinline]] void Scalar(Types type, std::string_view value) {
    if (!Take()) return;
    b_.Record(Target(), type, value);
    Ended();
  }

  // Walks the JSON text held in a string as the string's embedded value, in the one pass that
  // also tells whether the text is JSON: a text that fails leaves the shape as it was.
  bool Embed(int node, std::string_view text, int level) {
    if (level >= kMaxLevel) {
      IgnoreTokens check;
      if (base::json::Scan(text, check)) b_.partial().depth = true;
      return false;
    }
    b_.Speculate();
    Walker nested(b_, frames_, node, Relation::kEmbedded, level + 1);
    if (!base::json::Scan(text, nested)) {
      b_.Undo();
      return false;
    }
    b_.Keep();
    return true;
  }

  Builder& b_;
  std::vector<Frame>& frames_;
  std::size_t bottom_;
  int root_parent_;
  Relation root_rel_;
  int base_level_;
  // The frames this walker opened and has not closed.
  int depth_ = 0;
  bool done_ = false;
  bool second_ = false;
  // The sanitized text of the last key or string that needed it.
  std::string clean_;
};

// One parse: pieces of the body go in, the shape comes out.
class Reading {
 public:
  Reading()
      : builder_(*scratch_),
        walker_(builder_, (*scratch_).frames, -1, Relation::kRoot, 0),
        scanner_(walker_, {true}) {}

  // The read buffer of the thread's scratch, made on its first use.
  std::span<char> Buffer() {
    std::unique_ptr<char[]>& buffer = (*scratch_).buffer;
    // Left uninitialised: clearing 64 KiB costs more than reading a small body.
    if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(kReadChunk);
    return std::span<char>(buffer.get(), kReadChunk);
  }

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
  ScratchLease scratch_;
  Builder builder_;
  Walker walker_;
  base::json::StreamScanner scanner_;
  bool ok_ = true;
};

}  // namespace

namespace {

l10n::Result<bool> ReadCappedInto(std::span<char> buffer, const ReadFunc& body,
                                  const std::function<bool(std::string_view)>& feed,
                                  bool captured_cut) {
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

}  // namespace

l10n::Result<bool> ReadCapped(const ReadFunc& body,
                              const std::function<bool(std::string_view)>& feed,
                              bool captured_cut) {
  // Left uninitialised: clearing 64 KiB costs more than reading a small body.
  auto storage = std::make_unique_for_overwrite<char[]>(kReadChunk);
  return ReadCappedInto(std::span<char>(storage.get(), kReadChunk), body, feed, captured_cut);
}

l10n::Result<Shape> Parse(const ReadFunc& body, bool captured_cut) {
  Reading reading;
  auto cut = ReadCappedInto(
      reading.Buffer(), body, [&](std::string_view piece) { return reading.Feed(piece); },
      captured_cut);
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
