#include "base/json.h"

#include <boost/json.hpp>
#include <charconv>
#include <cmath>

#include "base/utf8.h"

// g++ 12 warns of overlapping copies inside std::string where a short literal is assigned,
// prepended or appended (GCC bug 105329, a known false positive of its optimiser).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace dravo::base::json {
namespace bj = boost::json;

namespace {
constexpr char kHex[] = "0123456789abcdef";

const bj::value& V(const void* p) { return *static_cast<const bj::value*>(p); }
}  // namespace

// ---- Writer ------------------------------------------------------------------------------

void Writer::Newline(int depth) {
  if (indent_ == 0) return;
  out_ += '\n';
  out_.append(static_cast<std::size_t>(depth * indent_), ' ');
}

void Writer::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& level = stack_.back();
  if (!level.empty) out_ += ',';
  level.empty = false;
  Newline(static_cast<int>(stack_.size()));
}

void Writer::Null() {
  BeforeValue();
  out_ += "null";
}

void Writer::Bool(bool v) {
  BeforeValue();
  out_ += v ? "true" : "false";
}

void Writer::Int(std::int64_t v) {
  BeforeValue();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::Uint(std::uint64_t v) {
  BeforeValue();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::Double(double v) {
  if (!std::isfinite(v)) {
    Fail("unsupported value: " + std::string(std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf")));
    BeforeValue();
    out_ += "null";
    return;
  }
  BeforeValue();
  char buf[64];
  double abs = std::fabs(v);
  // Shortest form that reads back, fixed notation unless the exponent is very small or large.
  bool exponent = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  auto r = std::to_chars(buf, buf + sizeof buf, v,
                         exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, r.ptr);
  if (exponent) {
    // 1e-07 -> 1e-7
    auto e = text.find('e');
    if (e != std::string::npos && e + 3 < text.size() + 1 && text[e + 2] == '0' &&
        text.size() - e == 4) {
      text.erase(e + 2, 1);
    }
  }
  out_ += text;
}

void Writer::String(std::string_view s) {
  BeforeValue();
  out_ += '"';
  for (std::size_t pos = 0; pos < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '<':
        case '>':
        case '&':
          if (escape_html_) {
            out_ += "\\u00";
            out_ += kHex[c >> 4];
            out_ += kHex[c & 0xF];
          } else {
            out_ += static_cast<char>(c);
          }
          break;
        default:
          if (c < 0x20) {
            out_ += "\\u00";
            out_ += kHex[c >> 4];
            out_ += kHex[c & 0xF];
          } else {
            out_ += static_cast<char>(c);
          }
      }
      ++pos;
      continue;
    }
    std::size_t size;
    char32_t r = utf8::Decode(s, pos, size);
    if (r == utf8::kReplacement && size == 1) {
      out_ += "\\ufffd";
    } else if (r == 0x2028) {
      out_ += "\\u2028";
    } else if (r == 0x2029) {
      out_ += "\\u2029";
    } else {
      out_.append(s.substr(pos, size));
    }
    pos += size;
  }
  out_ += '"';
}

void Writer::BeginObject() {
  BeforeValue();
  out_ += '{';
  stack_.push_back({true});
}

void Writer::Key(std::string_view key) {
  String(key);
  out_ += indent_ ? ": " : ":";
  after_key_ = true;
}

void Writer::Close(char bracket) {
  bool empty = stack_.back().empty;
  stack_.pop_back();
  if (!empty) Newline(static_cast<int>(stack_.size()));
  out_ += bracket;
}

void Writer::EndObject() { Close('}'); }

void Writer::BeginArray() {
  BeforeValue();
  out_ += '[';
  stack_.push_back({false});
}

void Writer::EndArray() { Close(']'); }

namespace {
void WriteNode(Writer& w, const Node& n) {
  switch (n.kind()) {
    case Node::Kind::kNull:
      w.Null();
      break;
    case Node::Kind::kBool:
      w.Bool(n.AsBool());
      break;
    case Node::Kind::kInt:
      w.Int(n.AsInt());
      break;
    case Node::Kind::kUint:
      w.Uint(n.AsUint());
      break;
    case Node::Kind::kDouble:
      w.Double(n.AsDouble());
      break;
    case Node::Kind::kString:
      w.String(n.AsString());
      break;
    case Node::Kind::kArray:
      w.BeginArray();
      for (std::size_t i = 0; i < n.Size(); ++i) WriteNode(w, n.Item(i));
      w.EndArray();
      break;
    case Node::Kind::kObject:
      w.BeginObject();
      for (std::size_t i = 0; i < n.Size(); ++i) {
        w.Key(n.KeyAt(i));
        WriteNode(w, n.ValueAt(i));
      }
      w.EndObject();
      break;
  }
}
}  // namespace

void Writer::Raw(std::string_view json) {
  auto doc = Document::Parse(json);
  if (!doc) {
    Fail("invalid raw JSON: " + doc.error().message);
    Null();
    return;
  }
  WriteNode(*this, doc->Root());
}

void Writer::Fail(std::string message) {
  if (!error_) error_ = Error{Error::Kind::kEncode, 0, {}, Expected::kOther, std::move(message)};
}

Result<std::string> Writer::Finish() && {
  if (error_) return std::unexpected(*error_);
  return std::move(out_);
}

// ---- Document and Node -------------------------------------------------------------------

namespace {
std::string SyntaxMessage(const boost::system::error_code& ec, std::string_view text,
                          std::size_t at) {
  if (at >= text.size()) return "unexpected end of JSON input";
  std::string ch =
      text.substr(at, 1) == "'" ? "'\\''" : "'" + std::string(text.substr(at, 1)) + "'";
  return "invalid character " + ch + " (" + ec.message() + ")";
}
}  // namespace

Result<Document> Document::Parse(std::string_view text) {
  bj::parse_options options;
  options.max_depth = 10000;
  bj::stream_parser parser(bj::storage_ptr(), options);
  boost::system::error_code ec;
  std::size_t used = parser.write_some(text.data(), text.size(), ec);
  if (!ec && used < text.size()) {
    // A complete value followed by more than white space.
    ec = bj::error::extra_data;
  }
  if (!ec) parser.finish(ec);
  if (ec) {
    Error e;
    e.kind = Error::Kind::kSyntax;
    bool at_end = used >= text.size() || ec == bj::error::incomplete;
    if (at_end) {
      e.offset = static_cast<std::int64_t>(text.size());
      e.message = "unexpected end of JSON input";
    } else {
      // Offsets count the offending byte, so the reader points just past it.
      e.offset = static_cast<std::int64_t>(used + 1);
      e.message = SyntaxMessage(ec, text, used);
    }
    return std::unexpected(std::move(e));
  }
  Document doc;
  doc.value_ = std::make_shared<const bj::value>(parser.release());
  return doc;
}

Node Document::Root() const { return Node(value_.get()); }

Node::Kind Node::kind() const {
  switch (V(v_).kind()) {
    case bj::kind::null:
      return Kind::kNull;
    case bj::kind::bool_:
      return Kind::kBool;
    case bj::kind::int64:
      return Kind::kInt;
    case bj::kind::uint64:
      return Kind::kUint;
    case bj::kind::double_:
      return Kind::kDouble;
    case bj::kind::string:
      return Kind::kString;
    case bj::kind::array:
      return Kind::kArray;
    case bj::kind::object:
      return Kind::kObject;
  }
  return Kind::kNull;
}

bool Node::IsNumber() const { return V(v_).is_number(); }
bool Node::AsBool() const { return V(v_).get_bool(); }
std::int64_t Node::AsInt() const { return V(v_).get_int64(); }
std::uint64_t Node::AsUint() const { return V(v_).get_uint64(); }
double Node::AsDouble() const { return V(v_).to_number<double>(); }
std::string_view Node::AsString() const { return V(v_).get_string(); }

std::size_t Node::Size() const {
  const bj::value& v = V(v_);
  if (v.is_array()) return v.get_array().size();
  if (v.is_object()) return v.get_object().size();
  return 0;
}

Node Node::Item(std::size_t i) const { return Node(&V(v_).get_array()[i]); }
std::string_view Node::KeyAt(std::size_t i) const {
  return (V(v_).get_object().begin() + i)->key();
}
Node Node::ValueAt(std::size_t i) const { return Node(&(V(v_).get_object().begin() + i)->value()); }

std::optional<Node> Node::Find(std::string_view name) const {
  const bj::value& v = V(v_);
  if (!v.is_object()) return std::nullopt;
  const bj::object& o = v.get_object();
  if (auto it = o.find(name); it != o.end()) return Node(&it->value());
  for (const auto& member : o) {
    if (detail::FoldEqual(member.key(), name)) return Node(&member.value());
  }
  return std::nullopt;
}

std::string Node::Serialize() const { return bj::serialize(V(v_)); }

// ---- Decoder -----------------------------------------------------------------------------

namespace {
const char* KindName(Node::Kind k) {
  switch (k) {
    case Node::Kind::kNull:
      return "null";
    case Node::Kind::kBool:
      return "bool";
    case Node::Kind::kInt:
    case Node::Kind::kUint:
    case Node::Kind::kDouble:
      return "number";
    case Node::Kind::kString:
      return "string";
    case Node::Kind::kArray:
      return "array";
    case Node::Kind::kObject:
      return "object";
  }
  return "value";
}
const char* ExpectedName(Expected e) {
  switch (e) {
    case Expected::kBool:
      return "bool";
    case Expected::kNumber:
      return "number";
    case Expected::kArray:
      return "array";
    case Expected::kString:
      return "string";
    case Expected::kObject:
      return "object";
    case Expected::kOther:
      return "value";
  }
  return "value";
}
}  // namespace

void Decoder::Mismatch(Expected expected, const Node& got) {
  if (error_) return;
  Error e;
  e.kind = Error::Kind::kType;
  e.expected = expected;
  for (std::size_t i = 0; i < path_.size(); ++i) {
    if (i) e.field += '.';
    e.field += path_[i];
  }
  e.message = std::string("cannot decode ") + KindName(got.kind()) + " into " +
              ExpectedName(expected) + (e.field.empty() ? "" : " of field " + e.field);
  error_ = std::move(e);
}

namespace detail {

bool ExpectKind(const Node& n, Node::Kind kind, Expected expected, Decoder& d) {
  if (n.kind() == kind) return true;
  d.Mismatch(expected, n);
  return false;
}

void DecodeString(const Node& n, std::string& v, Decoder& d) {
  if (ExpectKind(n, Node::Kind::kString, Expected::kString, d)) v = std::string(n.AsString());
}

void DecodeBool(const Node& n, bool& v, Decoder& d) {
  if (ExpectKind(n, Node::Kind::kBool, Expected::kBool, d)) v = n.AsBool();
}

bool DecodeDouble(const Node& n, double& v, Decoder& d) {
  if (n.IsNumber()) {
    v = n.AsDouble();
    return true;
  }
  d.Mismatch(Expected::kNumber, n);
  return false;
}

bool DecodeSigned(const Node& n, std::int64_t min, std::int64_t max, std::int64_t& v, Decoder& d) {
  switch (n.kind()) {
    case Node::Kind::kInt:
      if (n.AsInt() >= min && n.AsInt() <= max) {
        v = n.AsInt();
        return true;
      }
      break;
    case Node::Kind::kUint:
      if (n.AsUint() <= static_cast<std::uint64_t>(max)) {
        v = static_cast<std::int64_t>(n.AsUint());
        return true;
      }
      break;
    default:
      break;
  }
  d.Mismatch(Expected::kNumber, n);
  return false;
}

bool DecodeUnsigned(const Node& n, std::uint64_t max, std::uint64_t& v, Decoder& d) {
  switch (n.kind()) {
    case Node::Kind::kInt:
      if (n.AsInt() >= 0 && static_cast<std::uint64_t>(n.AsInt()) <= max) {
        v = static_cast<std::uint64_t>(n.AsInt());
        return true;
      }
      break;
    case Node::Kind::kUint:
      if (n.AsUint() <= max) {
        v = n.AsUint();
        return true;
      }
      break;
    default:
      break;
  }
  d.Mismatch(Expected::kNumber, n);
  return false;
}

bool FoldEqual(std::string_view a, std::string_view b) { return utf8::EqualFold(a, b); }

void DecodeTime(const Node& n, Time& v, Decoder& d) {
  if (!ExpectKind(n, Node::Kind::kString, Expected::kString, d)) return;
  if (auto t = ParseTime(n.AsString())) {
    v = *t;
  } else {
    d.Mismatch(Expected::kOther, n);
  }
}

}  // namespace detail
}  // namespace dravo::base::json
