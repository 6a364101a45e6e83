/*
 * Turns JSON text into calls on an Events object through Boost.JSON's push parser, without
 * building a document. One entry point parses a complete text in a single call; the other keeps
 * the parser alive between pieces and settles the result when the input is declared over. Both use
 * the same handler, which buffers the parts of a string, key or number until the last one arrives,
 * so a receiver gets each of them whole. In the streaming form the first failure is remembered and
 * stops further parsing.
 */
#include <boost/json/basic_parser_impl.hpp>
#include <string>

#include "base/json.h"
#include "base/json_stream.h"

namespace dravo::base::json {
namespace {

namespace bj = boost::json;
using boost::system::error_code;

// Hands the parser's events on, joining the pieces of long strings and numbers.
struct Handler {
  // The largest std::size_t, so the parser sets no bound of its own on sizes; nesting is bounded
  // separately through max_depth.
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  // Not owned: the receiver must outlive the parser.
  Events* events;
  // Empty between tokens. One buffer serves strings, keys and numbers because a token is finished
  // before the next begins.
  std::string part;

  // Returns the parser's own bytes when nothing is buffered, and otherwise appends the last part:
  // "12" held and "3" arriving give "123". The view may point into part, so callers clear part
  // only after the event has been delivered.
  std::string_view Joined(bj::string_view last) {
    if (part.empty()) return {last.data(), last.size()};
    part.append(last.data(), last.size());
    return part;
  }

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_array_begin(error_code&) {
    events->BeginArray();
    return true;
  }
  bool on_array_end(std::size_t, error_code&) {
    events->EndArray();
    return true;
  }
  bool on_object_begin(error_code&) {
    events->BeginObject();
    return true;
  }
  bool on_object_end(std::size_t, error_code&) {
    events->EndObject();
    return true;
  }
  bool on_string_part(bj::string_view s, std::size_t, error_code&) {
    part.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, error_code&) {
    events->String(Joined(s));
    part.clear();
    return true;
  }
  bool on_key_part(bj::string_view s, std::size_t, error_code&) {
    part.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, error_code&) {
    events->Key(Joined(s));
    part.clear();
    return true;
  }
  bool on_number_part(bj::string_view s, error_code&) {
    part.append(s.data(), s.size());
    return true;
  }
  bool Number(bj::string_view s) {
    events->Number(Joined(s));
    part.clear();
    return true;
  }
  // The converted value is ignored in favour of the literal, so 1.50 keeps its zero and integers
  // too long for 64 bits keep their digits.
  bool on_int64(std::int64_t, bj::string_view s, error_code&) { return Number(s); }
  bool on_uint64(std::uint64_t, bj::string_view s, error_code&) { return Number(s); }
  bool on_double(double, bj::string_view s, error_code&) { return Number(s); }
  bool on_bool(bool b, error_code&) {
    events->Bool(b);
    return true;
  }
  bool on_null(error_code&) {
    events->Null();
    return true;
  }
  // The parser's handler interface asks for these two, but comments are off by default in
  // parse_options and fail as syntax errors.
  bool on_comment_part(bj::string_view, error_code&) { return true; }
  bool on_comment(bj::string_view, error_code&) { return true; }
};

}  // namespace

bool Scan(std::string_view text, Events& events) {
  bj::parse_options options;
  options.max_depth = kMaxNesting;
  bj::basic_parser<Handler> parser(options, &events, std::string());
  error_code ec;
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  // All three checks are needed: text after the value sets no error but is left unread, as in "[1]
  // 2", where used stops short of the size.
  return !ec && used == text.size() && parser.done();
}

struct StreamScanner::Impl {
  Impl(Events& events, const bj::parse_options& options)
      : parser(options, &events, std::string()) {}
  bj::basic_parser<Handler> parser;
  bool failed = false;
  bool too_deep = false;

  // whole is false when bytes were left over or the value is unfinished. That fails even without
  // an error code, and too_deep then stays false.
  void Check(const error_code& ec, bool whole) {
    if (!ec && whole) return;
    failed = true;
    too_deep = ec == bj::error::too_deep;
  }
};

StreamScanner::StreamScanner(Events& events, Options options) {
  bj::parse_options parse;
  parse.max_depth = kMaxNesting;
  parse.allow_invalid_utf8 = options.allow_invalid_utf8;
  impl_ = std::make_unique<Impl>(events, parse);
}

// Defined here, where Impl is complete, as std::unique_ptr needs to delete it.
StreamScanner::~StreamScanner() = default;

bool StreamScanner::Write(std::string_view piece) {
  if (impl_->failed) return false;
  if (piece.empty()) return true;
  error_code ec;
  // The true says that more may follow, so a value cut off by the end of the piece is suspended,
  // not refused.
  std::size_t used = impl_->parser.write_some(true, piece.data(), piece.size(), ec);
  impl_->Check(ec, used == piece.size());
  return !impl_->failed;
}

bool StreamScanner::Finish() {
  if (impl_->failed) return false;
  error_code ec;
  // Only now can a bare number such as 42 be complete, since another digit could have followed; an
  // array still open becomes an error here.
  impl_->parser.write_some(false, nullptr, 0, ec);
  impl_->Check(ec, impl_->parser.done());
  return !impl_->failed;
}

bool StreamScanner::TooDeep() const { return impl_->too_deep; }

}  // namespace dravo::base::json
