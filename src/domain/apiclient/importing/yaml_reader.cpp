// The YAML reader: yaml-cpp's event stream (never its node tree) turned into generic values.
// Anchored nodes are converted once and shared; every use of an alias adds the full size of the
// aliased subtree to the count, so documents that grow exponentially through nested aliases are
// refused long before anything is expanded.

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <optional>
#include <spanstream>

#include "domain/apiclient/importing/decode.h"
#include "domain/apiclient/importing/errors.h"
#include "domain/apiclient/importing/yaml_scalar.h"

namespace dravo::importing {

namespace {

// Thrown through the parser to stop it at the first failure of our own.
struct Stop {
  l10n::Error error;
};

[[noreturn]] void Throw(l10n::Error error) { throw Stop{std::move(error)}; }

constexpr std::int64_t kMaxAliasTextMB = 64;
// yaml-cpp's own recursion guard stops at this depth, below kMaxDepth.
constexpr int kMaxYAMLDepth = 498;

std::int64_t LineOf(const YAML::Mark& mark) { return mark.is_null() ? 0 : mark.line + 1; }

class Builder final : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  explicit Builder(std::string_view text) : text_(text) {}

  // The parser reports plain null scalars ("~", "null") without their text; keys need it.
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    Guard([&] { Scalar(mark, "?", anchor, NullText(mark)); });
  }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    Guard([&] { Scalar(mark, tag, anchor, value); });
  }
  void OnAnchor(const YAML::Mark&, const std::string& name) override { pending_name_ = name; }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    Guard([&] { Alias(mark, anchor); });
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    Guard([&] { Open(mark, anchor, false); });
  }
  void OnSequenceEnd() override {
    Guard([&] {
      Frame f = Close();
      Done(f, Value(std::move(f.items)));
    });
  }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    Guard([&] { Open(mark, anchor, true); });
  }
  void OnMapEnd() override {
    Guard([&] {
      Frame f = Close();
      Done(f, Value(std::move(f.object)));
    });
  }

  bool has_root() const { return has_root_; }
  Value TakeRoot() { return std::move(root_); }
  const std::optional<l10n::Error>& failure() const { return failure_; }

 private:
  // After the first failure of our own the parser still runs to the end of the document
  // without building anything: a syntax error found later is the one reported, as the
  // parser's events before a syntax error may not describe a real document.
  template <class F>
  void Guard(F&& body) {
    if (failure_) return;
    try {
      body();
    } catch (Stop& stop) {
      failure_ = std::move(stop.error);
      frames_.clear();
      anchors_.clear();
      root_ = Value();
    }
  }

  void Alias(const YAML::Mark& mark, YAML::anchor_t anchor) {
    CheckDepth();
    Anchor* target = anchor < anchors_.size() ? &anchors_[anchor] : nullptr;
    if (target && target->open) {
      Throw(Detailed(kMalformed, "domain.importing.error.alias-cycle",
                     {{"alias", target->name}, {"line", LineOf(mark)}}));
    }
    if (!target || !target->done) {
      Throw(Detailed(kMalformed, "domain.importing.error.line", {{"line", LineOf(mark)}}));
    }
    if (ExpectingKey()) {
      if (!target->scalar) {
        Throw(Detailed(kMalformed, "domain.importing.error.key-not-string",
                       {{"line", target->line}}));
      }
      Copied(target->raw.size());
      Key(target->raw, false, LineOf(mark));
      return;
    }
    if (const std::string* text = target->value.AsText()) Copied(text->size());
    Attach(target->value, target->size);
  }

  struct Anchor {
    std::string name;
    bool open = false;
    bool done = false;
    bool scalar = false;
    std::string raw;  // scalars: the text, for use as a key
    std::int64_t line = 0;
    Value value;
    std::int64_t size = 0;
  };
  struct Frame {
    bool map = false;
    YAML::anchor_t anchor = YAML::NullAnchor;
    std::int64_t line = 0;
    std::int64_t size = 1;
    List items;
    Object object;
    bool have_key = false;
    bool merge = false;
    std::string key;
    std::int64_t key_line = 0;
  };

  bool ExpectingKey() const {
    return !frames_.empty() && frames_.back().map && !frames_.back().have_key;
  }

  // The depth of the node about to start: the document's content is at 0.
  void CheckDepth() const {
    if (frames_.size() > static_cast<std::size_t>(kMaxDepth)) {
      Throw(Detailed(kTooComplex, "domain.importing.error.too-deep", {{"max", kMaxDepth}}));
    }
  }
  // Texts are copied where an alias or a merge repeats them; the copies have a budget of their
  // own, since a node count alone would let one long text be repeated a million times.
  void Copied(std::size_t bytes) {
    copied_ += static_cast<std::int64_t>(bytes);
    if (copied_ > kMaxAliasTextMB * (std::int64_t{1} << 20)) {
      Throw(Detailed(kTooComplex, "domain.importing.error.too-much-aliased-text",
                     {{"max", kMaxAliasTextMB}}));
    }
  }
  static void CheckSize(std::int64_t size) {
    if (size > kMaxNodes) {
      Throw(Detailed(kTooComplex, "domain.importing.error.too-many-aliased-nodes",
                     {{"max", kMaxNodes}}));
    }
  }

  Anchor& Register(YAML::anchor_t anchor, std::int64_t line) {
    if (anchor >= anchors_.size()) anchors_.resize(anchor + 1);
    Anchor& a = anchors_[anchor];
    a = Anchor{};
    a.name = std::move(pending_name_);
    a.line = line;
    return a;
  }

  void Scalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
              const std::string& text) {
    CheckDepth();
    yaml::Tag resolved = yaml::TagOf(tag, text);
    if (anchor != YAML::NullAnchor) {
      Anchor& a = Register(anchor, LineOf(mark));
      a.scalar = true;
      a.raw = text;
      a.value = yaml::ScalarValue(resolved, text);
      a.size = 1;
      a.done = true;
    }
    if (ExpectingKey()) {
      Key(text, resolved == yaml::Tag::kMerge, LineOf(mark));
      return;
    }
    Attach(yaml::ScalarValue(resolved, text), 1);
  }

  void Key(std::string text, bool merge, std::int64_t line) {
    Frame& f = frames_.back();
    f.key = std::move(text);
    f.merge = merge;
    f.key_line = line;
    f.have_key = true;
  }

  void Open(const YAML::Mark& mark, YAML::anchor_t anchor, bool map) {
    CheckDepth();
    if (ExpectingKey()) {
      Throw(
          Detailed(kMalformed, "domain.importing.error.key-not-string", {{"line", LineOf(mark)}}));
    }
    if (anchor != YAML::NullAnchor) Register(anchor, LineOf(mark)).open = true;
    Frame& f = frames_.emplace_back();
    f.map = map;
    f.anchor = anchor;
    f.line = LineOf(mark);
  }

  Frame Close() {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    return f;
  }

  void Done(const Frame& f, Value value) {
    if (f.anchor != YAML::NullAnchor) {
      Anchor& a = anchors_[f.anchor];
      a.open = false;
      a.done = true;
      a.value = value;
      a.size = f.size;
    }
    Attach(std::move(value), f.size);
  }

  // A finished value goes to its container.
  void Attach(Value value, std::int64_t size) {
    CheckSize(size);
    if (frames_.empty()) {
      root_ = std::move(value);
      has_root_ = true;
      return;
    }
    Frame& f = frames_.back();
    f.size += size;
    CheckSize(f.size);
    if (!f.map) {
      f.items.push_back(std::move(value));
      return;
    }
    f.have_key = false;
    if (f.merge) {
      MergeInto(f.object, value, f.key_line);
    } else {
      f.object.Set(std::move(f.key), std::move(value));
    }
  }

  // Keys already present win: written before "<<", or from an earlier merged map.
  void MergeInto(Object& target, const Value& value, std::int64_t line) {
    auto merge_one = [&](const Value& v) {
      ObjectRef source = v.AsObject();
      if (!source) {
        Throw(Detailed(kMalformed, "domain.importing.error.merge-not-map", {{"line", line}}));
      }
      for (const auto& m : source.All()) {
        if (target.Has(m.key)) continue;
        const std::string* text = m.value.AsText();
        Copied(m.key.size() + (text ? text->size() : 0));
        target.Set(m.key, m.value);
      }
    };
    if (const List* list = value.AsList()) {
      for (const auto& item : *list) {
        if (!item.IsObject()) {
          Throw(Detailed(kMalformed, "domain.importing.error.merge-not-map", {{"line", line}}));
        }
      }
      for (const auto& item : *list) merge_one(item);
      return;
    }
    merge_one(value);
  }

  std::string NullText(const YAML::Mark& mark) const {
    if (mark.is_null() || mark.pos < 0) return {};
    std::size_t at = text_.find_first_not_of(" \t\r\n?", static_cast<std::size_t>(mark.pos));
    if (at == std::string_view::npos) return {};
    std::string_view rest = text_.substr(at);
    for (std::string_view form : {"~", "null", "Null", "NULL"}) {
      if (!rest.starts_with(form)) continue;
      if (rest.size() == form.size() ||
          std::string_view(" \t\r\n:,]}#").find(rest[form.size()]) != std::string_view::npos) {
        return std::string(form);
      }
    }
    return {};
  }

  std::string_view text_;
  std::vector<Frame> frames_;
  std::vector<Anchor> anchors_;
  std::string pending_name_;
  std::int64_t copied_ = 0;
  Value root_;
  bool has_root_ = false;
  std::optional<l10n::Error> failure_;
};

}  // namespace

l10n::Result<Value> DecodeYAML(std::string_view text) {
  std::ispanstream in(std::span<const char>(text.data(), text.size()));
  Builder builder(text);
  try {
    YAML::Parser parser(in);
    parser.HandleNextDocument(builder);
  } catch (const YAML::DeepRecursion&) {
    // The parser refuses deeper nesting itself, before our own depth check is reached.
    return std::unexpected(
        Detailed(kTooComplex, "domain.importing.error.too-deep", {{"max", kMaxYAMLDepth}}));
  } catch (const YAML::Exception& e) {
    if (e.mark.is_null()) return std::unexpected(kMalformed);
    return std::unexpected(
        Detailed(kMalformed, "domain.importing.error.line", {{"line", LineOf(e.mark)}}));
  } catch (const std::exception&) {
    return std::unexpected(kMalformed);
  }
  if (builder.failure()) return std::unexpected(*builder.failure());
  if (!builder.has_root()) return Value();
  return builder.TakeRoot();
}

}  // namespace dravo::importing
