#pragma once

// The one JSON codec of the system. Records describe their members with a static `JsonFields()`
// returning `std::tuple` of `json::Member(...)`; everything else is a value, an optional, a
// vector, a string-keyed map, or a type with its own `JsonEncode`/`JsonDecode` found by lookup.
//
// Encoding is deterministic: members in declaration order, map keys ascending, "<", ">", "&",
// U+2028 and U+2029 escaped, invalid UTF-8 replaced by U+FFFD, so an unchanged value re-encodes
// to the same bytes. Decoding ignores unknown members, matches a member name exactly and then
// without regard to case, keeps the default for null, and reports the first type mismatch with
// the dotted member path (after decoding the rest as well as it can) or a syntax error with its
// byte offset.

#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/time.h"

namespace dravo::base::json {

// What a decoding target expected, as far as a reader of the error cares.
enum class Expected { kBool, kNumber, kArray, kString, kObject, kOther };

struct Error {
  enum class Kind { kSyntax, kType, kEncode };
  Kind kind = Kind::kSyntax;
  // Syntax errors: the offset just past the offending byte (the input size for early end).
  std::int64_t offset = 0;
  // Type errors: the dotted path of the member ("" for the whole document) and the target.
  std::string field;
  Expected expected = Expected::kOther;
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

// ---- Writing -----------------------------------------------------------------------------

class Writer {
 public:
  // indent 0 writes compact JSON; otherwise that many spaces per level. Without escape_html,
  // "<", ">" and "&" are written as they are (documents shown to people, not embedded in pages).
  explicit Writer(int indent = 0, bool escape_html = true)
      : indent_(indent), escape_html_(escape_html) {}

  void Null();
  void Bool(bool v);
  void Int(std::int64_t v);
  void Uint(std::uint64_t v);
  void Double(double v);  // NaN and infinities fail the encoding
  void String(std::string_view v);
  void BeginObject();
  void Key(std::string_view key);
  void EndObject();
  void BeginArray();
  void EndArray();
  // JSON text written as a value, re-encoded under the same rules.
  void Raw(std::string_view json);
  void Fail(std::string message);

  bool failed() const { return error_.has_value(); }
  Result<std::string> Finish() &&;

 private:
  void BeforeValue();
  void Close(char bracket);
  void Newline(int depth);

  std::string out_;
  int indent_;
  bool escape_html_;
  struct Level {
    bool object;
    bool empty = true;
  };
  std::vector<Level> stack_;
  bool after_key_ = false;
  std::optional<Error> error_;
};

// ---- Reading -----------------------------------------------------------------------------

class Document;

// A view of one parsed value; valid while its Document lives.
class Node {
 public:
  enum class Kind { kNull, kBool, kInt, kUint, kDouble, kString, kArray, kObject };
  Kind kind() const;
  bool IsNull() const { return kind() == Kind::kNull; }
  bool IsNumber() const;
  bool AsBool() const;
  std::int64_t AsInt() const;
  std::uint64_t AsUint() const;
  double AsDouble() const;  // any number
  std::string_view AsString() const;
  std::size_t Size() const;  // items of an array or members of an object
  Node Item(std::size_t i) const;
  std::string_view KeyAt(std::size_t i) const;
  Node ValueAt(std::size_t i) const;
  // Member by name, exactly first and then without regard to case.
  std::optional<Node> Find(std::string_view name) const;
  // The value as compact JSON.
  std::string Serialize() const;

 private:
  friend class Document;
  explicit Node(const void* v) : v_(v) {}
  const void* v_;
};

class Document {
 public:
  static Result<Document> Parse(std::string_view text);
  Node Root() const;

 private:
  std::shared_ptr<const void> value_;
};

// Collects the first type mismatch while the rest of the document is still decoded.
class Decoder {
 public:
  void Mismatch(Expected expected, const Node& got);
  void Push(std::string_view member) { path_.push_back(member); }
  void Pop() { path_.pop_back(); }
  const std::optional<Error>& error() const { return error_; }

 private:
  std::vector<std::string_view> path_;
  std::optional<Error> error_;
};

// ---- Events ------------------------------------------------------------------------------

// The values of one JSON text in reading order, numbers as their literal text ("1.50" stays
// "1.50"), for readers that must not round numbers through a binary value.
class Events {
 public:
  virtual ~Events() = default;
  virtual void BeginObject() = 0;
  virtual void EndObject() = 0;
  virtual void BeginArray() = 0;
  virtual void EndArray() = 0;
  virtual void Key(std::string_view key) = 0;
  virtual void String(std::string_view value) = 0;
  virtual void Number(std::string_view literal) = 0;
  virtual void Bool(bool value) = 0;
  virtual void Null() = 0;
};

// The deepest nesting of objects and arrays that Scan and StreamScanner read. Their reader
// descends one call per level, so a deeper body from the network would run the thread's stack
// out; real documents stay far below this.
inline constexpr std::size_t kMaxNesting = 1000;

// Reads exactly one value followed only by white space. False for anything else, nesting deeper
// than kMaxNesting included; the events of the part read before the fault have been delivered by
// then.
bool Scan(std::string_view text, Events& events);

// ---- Records -----------------------------------------------------------------------------

enum MemberFlags : unsigned { kNone = 0, kOmitEmpty = 1 };

template <class C, class M>
struct MemberDef {
  std::string_view name;
  M C::*pointer;
  unsigned flags;
};

template <class C, class M>
constexpr MemberDef<C, M> Member(std::string_view name, M C::*pointer, unsigned flags = kNone) {
  return {name, pointer, flags};
}

template <class T>
concept Record = requires {
  T::JsonFields();
};

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class V, class C, class A>
struct IsMap<std::map<std::string, V, C, A>> : std::true_type {};
template <class T>
concept CustomEncode = requires(Writer& w, const T& v) {
  JsonEncode(w, v);
};
template <class T>
concept CustomDecode = requires(const Node& n, T& v, Decoder& d) {
  JsonDecode(n, v, d);
};
template <class T>
concept CustomEmpty = requires(const T& v) {
  { JsonIsEmpty(v) } -> std::same_as<bool>;
};
}  // namespace detail

template <class T>
bool IsEmpty(const T& v) {
  if constexpr (detail::CustomEmpty<T>) {
    return JsonIsEmpty(v);
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == T{};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return v.empty();
  } else if constexpr (detail::IsOptional<T>::value) {
    return !v.has_value();
  } else if constexpr (detail::IsVector<T>::value || detail::IsMap<T>::value) {
    return v.empty();
  } else {
    return false;
  }
}

template <class T>
void Encode(Writer& w, const T& v);

template <class T>
void Decode(const Node& n, T& v, Decoder& d);

template <class T>
void Encode(Writer& w, const T& v) {
  if constexpr (detail::CustomEncode<T>) {
    JsonEncode(w, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.Bool(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.Int(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_integral_v<T>) {
    w.Uint(static_cast<std::uint64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    w.Double(static_cast<double>(v));
  } else if constexpr (std::is_same_v<T, Time>) {
    w.String(FormatTime(v));  // RFC 3339, trailing fraction zeros dropped
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    w.String(std::string_view(v));
  } else if constexpr (detail::IsOptional<T>::value) {
    if (v) {
      Encode(w, *v);
    } else {
      w.Null();
    }
  } else if constexpr (detail::IsVector<T>::value) {
    w.BeginArray();
    for (const auto& item : v) Encode(w, item);
    w.EndArray();
  } else if constexpr (detail::IsMap<T>::value) {
    w.BeginObject();
    for (const auto& [key, item] : v) {
      w.Key(key);
      Encode(w, item);
    }
    w.EndObject();
  } else if constexpr (Record<T>) {
    w.BeginObject();
    std::apply(
        [&](const auto&... member) {
          (
              [&] {
                const auto& field = v.*(member.pointer);
                if ((member.flags & kOmitEmpty) && IsEmpty(field)) return;
                w.Key(member.name);
                Encode(w, field);
              }(),
              ...);
        },
        T::JsonFields());
    w.EndObject();
  } else {
    static_assert(sizeof(T) == 0, "no JSON encoding for this type");
  }
}

namespace detail {
void DecodeString(const Node& n, std::string& v, Decoder& d);
void DecodeBool(const Node& n, bool& v, Decoder& d);
bool DecodeDouble(const Node& n, double& v, Decoder& d);
// Whole numbers in range of [min, max]; anything else is a mismatch.
bool DecodeSigned(const Node& n, std::int64_t min, std::int64_t max, std::int64_t& v, Decoder& d);
bool DecodeUnsigned(const Node& n, std::uint64_t max, std::uint64_t& v, Decoder& d);
bool ExpectKind(const Node& n, Node::Kind kind, Expected expected, Decoder& d);
bool FoldEqual(std::string_view a, std::string_view b);
void DecodeTime(const Node& n, Time& v, Decoder& d);
}  // namespace detail

template <class T>
void Decode(const Node& n, T& v, Decoder& d) {
  if constexpr (detail::CustomDecode<T>) {
    JsonDecode(n, v, d);
  } else if constexpr (detail::IsOptional<T>::value) {
    if (n.IsNull()) {
      v.reset();
      return;
    }
    if (!v) v.emplace();
    Decode(n, *v, d);
  } else {
    if (n.IsNull()) return;  // null keeps what is there
    if constexpr (std::is_same_v<T, bool>) {
      detail::DecodeBool(n, v, d);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      std::int64_t x;
      if (detail::DecodeSigned(n, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), x,
                               d))
        v = static_cast<T>(x);
    } else if constexpr (std::is_integral_v<T>) {
      std::uint64_t x;
      if (detail::DecodeUnsigned(n, std::numeric_limits<T>::max(), x, d)) v = static_cast<T>(x);
    } else if constexpr (std::is_floating_point_v<T>) {
      double x = 0;
      if (detail::DecodeDouble(n, x, d)) v = static_cast<T>(x);
    } else if constexpr (std::is_same_v<T, std::string>) {
      detail::DecodeString(n, v, d);
    } else if constexpr (std::is_same_v<T, Time>) {
      detail::DecodeTime(n, v, d);
    } else if constexpr (detail::IsVector<T>::value) {
      if (!detail::ExpectKind(n, Node::Kind::kArray, Expected::kArray, d)) return;
      v.clear();
      v.resize(n.Size());
      for (std::size_t i = 0; i < n.Size(); ++i) Decode(n.Item(i), v[i], d);
    } else if constexpr (detail::IsMap<T>::value) {
      if (!detail::ExpectKind(n, Node::Kind::kObject, Expected::kObject, d)) return;
      for (std::size_t i = 0; i < n.Size(); ++i) {
        std::string key(n.KeyAt(i));
        d.Push(n.KeyAt(i));
        Decode(n.ValueAt(i), v[key], d);
        d.Pop();
      }
    } else if constexpr (Record<T>) {
      if (!detail::ExpectKind(n, Node::Kind::kObject, Expected::kObject, d)) return;
      constexpr auto fields = T::JsonFields();
      for (std::size_t i = 0; i < n.Size(); ++i) {
        std::string_view key = n.KeyAt(i);
        bool done = false;
        auto try_member = [&](const auto& member, bool fold) {
          if (done) return;
          if (fold ? !detail::FoldEqual(member.name, key) : member.name != key) return;
          done = true;
          d.Push(member.name);
          Decode(n.ValueAt(i), v.*(member.pointer), d);
          d.Pop();
        };
        std::apply([&](const auto&... m) { (try_member(m, false), ...); }, fields);
        if (!done) std::apply([&](const auto&... m) { (try_member(m, true), ...); }, fields);
      }
    } else {
      static_assert(sizeof(T) == 0, "no JSON decoding for this type");
    }
  }
}

// The dotted path of the first object member that the records of T do not name exactly ("" for
// none), for readers that refuse unknown keys. Types with their own decoding are not looked into;
// mismatched kinds are left to Decode.
template <class T>
std::string UnknownMember(const Node& n) {
  if constexpr (detail::CustomDecode<T>) {
    return {};
  } else if constexpr (detail::IsOptional<T>::value) {
    return UnknownMember<typename T::value_type>(n);
  } else if constexpr (detail::IsVector<T>::value) {
    if (n.kind() != Node::Kind::kArray) return {};
    for (std::size_t i = 0; i < n.Size(); ++i) {
      std::string inner = UnknownMember<typename T::value_type>(n.Item(i));
      if (!inner.empty()) return std::to_string(i) + "." + inner;
    }
    return {};
  } else if constexpr (detail::IsMap<T>::value) {
    if (n.kind() != Node::Kind::kObject) return {};
    for (std::size_t i = 0; i < n.Size(); ++i) {
      std::string inner = UnknownMember<typename T::mapped_type>(n.ValueAt(i));
      if (!inner.empty()) return std::string(n.KeyAt(i)) + "." + inner;
    }
    return {};
  } else if constexpr (Record<T>) {
    if (n.kind() != Node::Kind::kObject) return {};
    for (std::size_t i = 0; i < n.Size(); ++i) {
      std::string_view key = n.KeyAt(i);
      std::string found = std::string(key);
      bool known = false;
      std::apply(
          [&](const auto&... member) {
            (
                [&] {
                  if (known || member.name != key) return;
                  known = true;
                  using M = std::remove_cvref_t<decltype(std::declval<T&>().*(member.pointer))>;
                  std::string inner = UnknownMember<M>(n.ValueAt(i));
                  found = inner.empty() ? std::string() : std::string(key) + "." + inner;
                }(),
                ...);
          },
          T::JsonFields());
      if (!found.empty()) return found;
    }
    return {};
  } else {
    return {};
  }
}

// Compact JSON.
template <class T>
Result<std::string> Marshal(const T& v) {
  Writer w;
  Encode(w, v);
  return std::move(w).Finish();
}

// Indented by two spaces per level, no final line feed.
template <class T>
Result<std::string> MarshalIndent(const T& v) {
  Writer w(2);
  Encode(w, v);
  return std::move(w).Finish();
}

// Decodes into `v` (members absent from the text keep their values).
template <class T>
Result<void> Unmarshal(std::string_view text, T& v) {
  auto doc = Document::Parse(text);
  if (!doc) return std::unexpected(doc.error());
  Decoder d;
  Decode(doc->Root(), v, d);
  if (d.error()) return std::unexpected(*d.error());
  return {};
}

}  // namespace dravo::base::json
