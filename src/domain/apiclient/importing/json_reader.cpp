// The JSON reader: Boost.JSON's push parser with a handler that builds the tree directly, so the
// document is never held twice. The handler sees each number's text and decides its kind itself.

#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <optional>

#include "base/utf8.h"
#include "domain/apiclient/importing/decode.h"
#include "domain/apiclient/importing/errors.h"

namespace dravo::importing {

namespace {

namespace json = boost::json;

// The number rule: a signed 64-bit integer, else a finite float, else the text as written.
Value NumberValue(std::string_view text) {
  std::int64_t i = 0;
  auto ri = std::from_chars(text.data(), text.data() + text.size(), i);
  if (ri.ec == std::errc{} && ri.ptr == text.data() + text.size()) return Value(i);
  double d = 0;
  auto rd = std::from_chars(text.data(), text.data() + text.size(), d);
  if (rd.ptr == text.data() + text.size()) {
    if (rd.ec == std::errc{} && std::isfinite(d)) return Value(d);
    // Below the smallest float the value is zero, as a reader of decimal text rounds it.
    if (rd.ec == std::errc::result_out_of_range && text.find_first_of("eE") != text.npos &&
        text[text.find_first_of("eE") + 1] == '-') {
      return Value(text.front() == '-' ? -0.0 : 0.0);
    }
  }
  return Value(std::string(text));
}

std::string Utf8(std::string_view text) {
  if (base::utf8::Valid(text)) return std::string(text);
  return base::utf8::Sanitize(text);
}

class Handler {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }

  bool on_object_begin(json::error_code& ec) { return Open(true, ec); }
  bool on_object_end(std::size_t, json::error_code&) {
    Frame& f = frames_[--open_];
    Object object;
    object.Reserve(f.members.size());
    for (auto& m : f.members) object.Set(std::move(m.key), std::move(m.value));
    f.members.clear();
    Emit(Value(std::move(object)));
    return true;
  }
  bool on_array_begin(json::error_code& ec) { return Open(false, ec); }
  bool on_array_end(std::size_t, json::error_code&) {
    Frame& f = frames_[--open_];
    List list(std::make_move_iterator(f.items.begin()), std::make_move_iterator(f.items.end()));
    f.items.clear();
    Emit(Value(std::move(list)));
    return true;
  }

  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    part_.append(s.data(), s.size());
    frames_[open_ - 1].key = Utf8(part_);
    part_.clear();
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code& ec) {
    if (!Count(ec)) return false;
    part_.append(s.data(), s.size());
    Emit(Value(Utf8(part_)));
    part_.clear();
    return true;
  }
  bool on_number_part(json::string_view s, json::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  // Integers that fit are exact as the parser gives them; above the signed range the value
  // rounds to the same float as its text does.
  bool on_int64(std::int64_t i, json::string_view, json::error_code& ec) {
    return Exact(Value(i), ec);
  }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code& ec) {
    return Exact(Value(static_cast<double>(u)), ec);
  }
  bool on_double(double, json::string_view s, json::error_code& ec) { return Number(s, ec); }
  bool on_bool(bool b, json::error_code& ec) {
    if (!Count(ec)) return false;
    Emit(Value(b));
    return true;
  }
  bool on_null(json::error_code& ec) {
    if (!Count(ec)) return false;
    Emit(Value());
    return true;
  }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

  Value TakeRoot() { return std::move(root_); }
  const std::optional<l10n::Error>& failure() const { return failure_; }

 private:
  struct Frame {
    bool object = false;
    std::string key;
    std::vector<Member> members;
    List items;
  };

  // Counts one value at the current depth.
  bool Count(json::error_code& ec) {
    if (open_ > static_cast<std::size_t>(kMaxDepth)) {
      return Fail(Detailed(kTooComplex, "domain.importing.error.too-deep", {{"max", kMaxDepth}}),
                  ec);
    }
    if (++nodes_ > kMaxNodes) {
      return Fail(
          Detailed(kTooComplex, "domain.importing.error.too-many-nodes", {{"max", kMaxNodes}}), ec);
    }
    return true;
  }
  bool Fail(l10n::Error error, json::error_code& ec) {
    failure_ = std::move(error);
    ec = json::error::exception;
    return false;
  }
  bool Open(bool object, json::error_code& ec) {
    if (!Count(ec)) return false;
    // Frames stay allocated when closed, so siblings at one depth reuse their buffers.
    if (open_ == frames_.size()) frames_.emplace_back();
    frames_[open_++].object = object;
    return true;
  }
  bool Exact(Value v, json::error_code& ec) {
    if (!Count(ec)) return false;
    part_.clear();
    Emit(std::move(v));
    return true;
  }
  bool Number(json::string_view s, json::error_code& ec) {
    if (!Count(ec)) return false;
    part_.append(s.data(), s.size());
    Emit(NumberValue(part_));
    part_.clear();
    return true;
  }
  void Emit(Value v) {
    if (open_ == 0) {
      root_ = std::move(v);
      return;
    }
    Frame& f = frames_[open_ - 1];
    if (f.object) {
      f.members.push_back({std::move(f.key), std::move(v)});
    } else {
      f.items.push_back(std::move(v));
    }
  }

  std::vector<Frame> frames_;
  std::size_t open_ = 0;
  std::string part_;
  std::int64_t nodes_ = 0;
  Value root_;
  std::optional<l10n::Error> failure_;
};

}  // namespace

l10n::Result<Value> DecodeJSON(std::string_view text) {
  json::parse_options options;
  // Our own depth limit answers first; the parser's stack only has to allow it.
  options.max_depth = kMaxDepth + 8;
  options.allow_invalid_utf8 = true;
  json::basic_parser<Handler> parser(options);
  json::error_code ec;
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (!ec && used == text.size()) return parser.handler().TakeRoot();
  if (!ec) {
    // The value ended early: the line is that of the next token.
    std::size_t next = text.find_first_not_of(" \t\r\n", used);
    if (next == std::string_view::npos) return parser.handler().TakeRoot();
    return std::unexpected(Detailed(kMalformed, "domain.importing.error.trailing-text",
                                    {{"line", LineAt(text, static_cast<std::int64_t>(next) + 1)}}));
  }
  if (const auto& failure = parser.handler().failure()) return std::unexpected(*failure);
  auto offset = static_cast<std::int64_t>(used);
  if (ec == json::error::extra_data) {
    return std::unexpected(Detailed(kMalformed, "domain.importing.error.trailing-text",
                                    {{"line", LineAt(text, offset)}}));
  }
  if (ec == json::error::incomplete) {
    return std::unexpected(
        Detailed(kMalformed, "domain.importing.error.truncated",
                 {{"line", LineAt(text, static_cast<std::int64_t>(text.size()))}}));
  }
  if (used < text.size() && (text[used] == '}' || text[used] == ']')) {
    return std::unexpected(
        Detailed(kMalformed, "domain.importing.error.unexpected-symbol",
                 {{"symbol", std::string(1, text[used])}, {"line", LineAt(text, offset)}}));
  }
  return std::unexpected(
      Detailed(kMalformed, "domain.importing.error.line", {{"line", LineAt(text, offset)}}));
}

}  // namespace dravo::importing
