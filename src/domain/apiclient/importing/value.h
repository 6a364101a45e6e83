#pragma once

// The generic values of a decoded import document: none, boolean, 64-bit integer, finite 64-bit
// float, text, list, or a shared, ordered object. Objects are made by the readers (and by the
// samplers), referenced rather than copied by their containers and never changed once shared, so
// one object may appear at several places of a tree and be read by several threads at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "l10n/error.h"

namespace dravo::importing {

class Object;
struct Member;
struct Value;
using List = std::vector<Value>;

// A shared, read-only reference to an object; empty means absent, and every read answers for an
// absent object as for an empty one.
class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(std::shared_ptr<const Object> object) : object_(std::move(object)) {}
  // Shares a finished object.
  ObjectRef(Object&& object);

  explicit operator bool() const { return object_ != nullptr; }
  const Object* get() const { return object_.get(); }
  const Object& operator*() const { return *object_; }
  const Object* operator->() const { return object_.get(); }
  friend bool operator==(const ObjectRef& a, const ObjectRef& b) { return a.object_ == b.object_; }

  std::size_t Len() const;
  std::vector<std::string> Keys() const;
  std::span<const Member> All() const;
  bool Has(std::string_view key) const;
  const Value& Get(std::string_view key) const;
  ObjectRef ObjectAt(std::string_view key) const;
  const List& Array(std::string_view key) const;
  std::string Text(std::string_view key) const;
  bool Flag(std::string_view key) const;
  l10n::Result<std::string> MarshalJSON() const;

 private:
  std::shared_ptr<const Object> object_;
};

// Lists are shared like objects: one decoded list may appear at several places of a tree.
using ListRef = std::shared_ptr<const List>;

struct Value {
  using Data =
      std::variant<std::monostate, bool, std::int64_t, double, std::string, ListRef, ObjectRef>;
  Data data;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool v) : data(v) {}
  Value(int v) : data(std::int64_t{v}) {}
  Value(std::int64_t v) : data(v) {}
  Value(double v) : data(v) {}
  Value(std::string v) : data(std::move(v)) {}
  Value(std::string_view v) : data(std::string(v)) {}
  Value(const char* v) : data(std::string(v)) {}
  Value(List v) : data(std::make_shared<const List>(std::move(v))) {}
  Value(ListRef v) : data(std::move(v)) {}
  Value(ObjectRef v) : data(std::move(v)) {}
  Value(Object&& v);

  bool IsNull() const { return std::holds_alternative<std::monostate>(data); }
  const bool* AsBool() const { return std::get_if<bool>(&data); }
  const std::int64_t* AsInt() const { return std::get_if<std::int64_t>(&data); }
  const double* AsFloat() const { return std::get_if<double>(&data); }
  const std::string* AsText() const { return std::get_if<std::string>(&data); }
  const List* AsList() const {
    const auto* list = std::get_if<ListRef>(&data);
    return list ? list->get() : nullptr;
  }
  // The object, or absent for every other kind.
  ObjectRef AsObject() const;
  bool IsObject() const { return std::holds_alternative<ObjectRef>(data); }
  // An integer or a float, as a float.
  std::optional<double> AsNumber() const;
};

struct Member {
  std::string key;
  Value value;
};

// An ordered map: keys in order of first appearance, a repeated key replacing the value in its
// first position. Large objects keep a keyed hash index, so lookups stay fast on any key set.
class Object {
 public:
  Object() = default;
  Object(Object&&) noexcept = default;
  Object& operator=(Object&&) noexcept = default;
  Object(const Object&) = default;
  Object& operator=(const Object&) = default;

  void Reserve(std::size_t n);
  // Appends the key when it is new; stores the value.
  void Set(std::string key, Value value);

  std::size_t Len() const { return members_.size(); }
  std::vector<std::string> Keys() const;
  std::span<const Member> All() const { return members_; }
  bool Has(std::string_view key) const { return Find(key) != kMissing; }
  // The value, none when missing.
  const Value& Get(std::string_view key) const;
  // The value when it is an object, else absent.
  ObjectRef ObjectAt(std::string_view key) const { return Get(key).AsObject(); }
  // The value when it is a list, else an empty list.
  const List& Array(std::string_view key) const;
  // The scalar text of the value; empty for a missing key or a non-scalar.
  std::string Text(std::string_view key) const;
  // The value when it is a boolean, else false.
  bool Flag(std::string_view key) const;
  // Compact JSON with the keys in order.
  l10n::Result<std::string> MarshalJSON() const;

 private:
  static constexpr std::uint32_t kMissing = UINT32_MAX;
  std::uint32_t Find(std::string_view key) const;
  void Index(std::uint32_t position);
  void Rehash(std::size_t slots);

  std::vector<Member> members_;
  // Open addressing over member positions (kMissing is free); built once an object grows past a
  // few keys, where a linear scan stops paying.
  std::vector<std::uint32_t> index_;
};

// The text form of a scalar: "true"/"false", decimal integers, FormatFloat, the text itself;
// none, lists and objects give nothing.
std::optional<std::string> Scalar(const Value& value);

// Integral floats below 1e15 as plain integers; otherwise the shortest round-trip digits, in
// exponent form ("1.2345675e+06", "1e-05") when the decimal exponent is below -4 or at least 6.
std::string FormatFloat(double value);

// Standard compact JSON of one value, "<", ">" and "&" unescaped, object keys in order.
l10n::Result<std::string> MarshalPlain(const Value& value);
// The same indented by two spaces per level, without a final line break.
l10n::Result<std::string> MarshalIndented(const Value& value);

}  // namespace dravo::importing
