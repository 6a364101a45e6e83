/*
 * Builds, reads and prints the tree of values that an import document decodes to. Object::Set
 * fills an object through Find, which scans the members or probes the hash table that Set starts
 * once the object outgrows the scan. Reads through ObjectRef test for an absent object and then
 * forward to Object, so chained lookups need no null checks. Scalar and FormatFloat give the text
 * of single values, while the marshalling functions walk a whole tree with one JSON writer.
 */
#include "domain/apiclient/importing/value.h"

#include <charconv>
#include <cmath>

#include "base/json.h"
#include "base/keyed_hash.h"

namespace dravo::importing {

namespace {

// Get and Array return references, so a miss needs something to refer to that outlives the call;
// these two constants serve for that.
const Value kNone;
const List kEmptyList;

// Objects up to this many keys are searched linearly.
constexpr std::size_t kLinearKeys = 8;

}  // namespace

// ---- ObjectRef ---------------------------------------------------------------------------

ObjectRef::ObjectRef(Object&& object)
    : object_(std::make_shared<const Object>(std::move(object))) {}

std::size_t ObjectRef::Len() const { return object_ ? object_->Len() : 0; }
std::vector<std::string> ObjectRef::Keys() const {
  return object_ ? object_->Keys() : std::vector<std::string>{};
}
std::span<const Member> ObjectRef::All() const {
  return object_ ? object_->All() : std::span<const Member>{};
}
bool ObjectRef::Has(std::string_view key) const { return object_ && object_->Has(key); }
const Value& ObjectRef::Get(std::string_view key) const {
  return object_ ? object_->Get(key) : kNone;
}
ObjectRef ObjectRef::ObjectAt(std::string_view key) const {
  return object_ ? object_->ObjectAt(key) : ObjectRef{};
}
const List& ObjectRef::Array(std::string_view key) const {
  return object_ ? object_->Array(key) : kEmptyList;
}
std::string ObjectRef::Text(std::string_view key) const {
  return object_ ? object_->Text(key) : std::string{};
}
bool ObjectRef::Flag(std::string_view key) const { return object_ && object_->Flag(key); }
l10n::Result<std::string> ObjectRef::MarshalJSON() const {
  // An absent object prints as null, while a present one without members prints as an empty
  // object.
  if (!object_) return "null";
  return object_->MarshalJSON();
}

// ---- Value -------------------------------------------------------------------------------

Value::Value(Object&& v) : data(ObjectRef(std::move(v))) {}

// The result shares ownership, so it outlives this value. A value holding an empty ObjectRef
// passes IsObject, yet the reference returned here tests false.
ObjectRef Value::AsObject() const {
  if (const auto* o = std::get_if<ObjectRef>(&data)) return *o;
  return {};
}

// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992. Booleans and
// numeric text give nothing.
std::optional<double> Value::AsNumber() const {
  if (const auto* i = AsInt()) return static_cast<double>(*i);
  if (const auto* f = AsFloat()) return *f;
  return std::nullopt;
}

// ---- Object ------------------------------------------------------------------------------

void Object::Reserve(std::size_t n) { members_.reserve(n); }

std::uint32_t Object::Find(std::string_view key) const {
  if (index_.empty()) {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].key == key) return static_cast<std::uint32_t>(i);
    }
    return kMissing;
  }
  std::size_t mask = index_.size() - 1;
  // The mask wraps the probe round, which needs a table size that is a power of two. The loop ends
  // because Set keeps at least half of the slots free, so a missing key reaches a free one.
  for (std::size_t slot = base::KeyedHash(key) & mask;; slot = (slot + 1) & mask) {
    std::uint32_t at = index_[slot];
    if (at == kMissing) return kMissing;
    if (members_[at].key == key) return at;
  }
}

// Takes the first free slot on the same probe path that Find walks. The key must already be in
// members_ and not yet in the table, and a free slot must exist.
void Object::Index(std::uint32_t position) {
  std::size_t mask = index_.size() - 1;
  std::size_t slot = base::KeyedHash(members_[position].key) & mask;
  while (index_[slot] != kMissing) slot = (slot + 1) & mask;
  index_[slot] = position;
}

void Object::Rehash(std::size_t slots) {
  index_.assign(slots, kMissing);
  for (std::size_t i = 0; i < members_.size(); ++i) Index(static_cast<std::uint32_t>(i));
}

void Object::Set(std::string key, Value value) {
  std::uint32_t at = Find(key);
  if (at != kMissing) {
    members_[at].value = std::move(value);
    return;
  }
  // Appending may move the members, so references from Get do not survive the Set of a new key.
  // The table stays right because it holds positions, not pointers.
  members_.push_back({std::move(key), std::move(value)});
  if (members_.size() <= kLinearKeys) return;
  // Keep the table at most half full.
  if (index_.size() < members_.size() * 2) {
    // Nine members need 18 slots, so the first table has 32. The 17th member asks for 34 and
    // doubles it to 64, which keeps the size a power of two for the masks.
    std::size_t slots = 32;
    while (slots < members_.size() * 2) slots *= 2;
    Rehash(slots);
  } else {
    Index(static_cast<std::uint32_t>(members_.size() - 1));
  }
}

std::vector<std::string> Object::Keys() const {
  std::vector<std::string> keys;
  keys.reserve(members_.size());
  for (const auto& m : members_) keys.push_back(m.key);
  return keys;
}

// A missing key and a key stored with none look the same here; Has tells them apart.
const Value& Object::Get(std::string_view key) const {
  std::uint32_t at = Find(key);
  return at == kMissing ? kNone : members_[at].value;
}

const List& Object::Array(std::string_view key) const {
  const List* list = Get(key).AsList();
  return list ? *list : kEmptyList;
}

std::string Object::Text(std::string_view key) const {
  return Scalar(Get(key)).value_or(std::string{});
}

bool Object::Flag(std::string_view key) const {
  const bool* b = Get(key).AsBool();
  return b && *b;
}

// ---- Text forms --------------------------------------------------------------------------

std::optional<std::string> Scalar(const Value& value) {
  struct Visitor {
    std::optional<std::string> operator()(std::monostate) const { return std::nullopt; }
    std::optional<std::string> operator()(bool b) const {
      return std::string(b ? "true" : "false");
    }
    std::optional<std::string> operator()(std::int64_t i) const { return std::to_string(i); }
    std::optional<std::string> operator()(double f) const { return FormatFloat(f); }
    std::optional<std::string> operator()(const std::string& s) const { return s; }
    std::optional<std::string> operator()(const ListRef&) const { return std::nullopt; }
    std::optional<std::string> operator()(const ObjectRef&) const { return std::nullopt; }
  };
  return std::visit(Visitor{}, value.data);
}

std::string FormatFloat(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value > 0 ? "+Inf" : "-Inf");
  // The bound keeps the cast within the range of int64. Negative zero becomes plain 0 here, and
  // 1e15 is the first integral value to go on to the exponent form.
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<std::int64_t>(value));
  }
  // The shortest digits come from the scientific form; the layout is chosen here because the
  // general form of to_chars switches to exponents by another rule.
  char buf[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same double; the
  // longest result takes 24 characters.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  int exponent = 0;
  // from_chars does not accept a leading plus, so it is skipped; a minus is read as part of the
  // number.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
  bool negative = mantissa.front() == '-';
  if (negative) mantissa.remove_prefix(1);
  // 1234567.5 arrives as 1.2345675e+06 and leaves the digits 12345675 and the exponent 6, from
  // which the layouts below are built.
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  std::string out = negative ? "-" : "";
  if (exponent < -4 || exponent >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
  }
  if (exponent < 0) {
    out += "0.";
    // 0.000123 has exponent -4, so three zeros go between the point and the digits 123.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  auto point = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= point) {
    out += digits;
    out.append(point - digits.size(), '0');
    return out;
  }
  // 123456.5 has the digits 1234565 and exponent 5, so the point comes after six digits.
  out.append(digits, 0, point);
  out += '.';
  out.append(digits, point);
  return out;
}

namespace {

void Write(base::json::Writer& w, const Value& value) {
  // Lists and objects recurse with the same writer. After a failure the loops stop early, and the
  // error surfaces when the caller finishes the writer.
  struct Visitor {
    base::json::Writer& w;
    void operator()(std::monostate) const { w.Null(); }
    void operator()(bool b) const { w.Bool(b); }
    void operator()(std::int64_t i) const { w.Int(i); }
    // The writer picks its own number layout, which can differ from FormatFloat: 1e-7 in JSON,
    // 1e-07 as scalar text.
    void operator()(double f) const { w.Double(f); }
    void operator()(const std::string& s) const { w.String(s); }
    void operator()(const ListRef& list) const {
      if (!list) {
        w.Null();
        return;
      }
      w.BeginArray();
      for (const auto& item : *list) {
        if (w.failed()) break;
        Write(w, item);
      }
      w.EndArray();
    }
    void operator()(const ObjectRef& o) const {
      if (!o) {
        w.Null();
        return;
      }
      w.BeginObject();
      for (const auto& m : o.All()) {
        if (w.failed()) break;
        w.Key(m.key);
        Write(w, m.value);
      }
      w.EndObject();
    }
  };
  std::visit(Visitor{w}, value.data);
}

l10n::Result<std::string> Marshal(const Value& value, int indent) {
  base::json::Writer w(indent, /*escape_html=*/false);
  Write(w, value);
  auto out = std::move(w).Finish();
  if (!out) return std::unexpected(l10n::Error::Plain(out.error().message));
  return std::move(*out);
}

}  // namespace

// An Object is not itself a Value, and wrapping it would mean a copy, so its members are written
// here directly.
l10n::Result<std::string> Object::MarshalJSON() const {
  base::json::Writer w(0, /*escape_html=*/false);
  w.BeginObject();
  for (const auto& m : members_) {
    if (w.failed()) break;
    w.Key(m.key);
    Write(w, m.value);
  }
  w.EndObject();
  auto out = std::move(w).Finish();
  if (!out) return std::unexpected(l10n::Error::Plain(out.error().message));
  return std::move(*out);
}

l10n::Result<std::string> MarshalPlain(const Value& value) { return Marshal(value, 0); }
l10n::Result<std::string> MarshalIndented(const Value& value) { return Marshal(value, 2); }

}  // namespace dravo::importing
