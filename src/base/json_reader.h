#pragma once

// Reading JSON text in place, one token at a time, with the bytes each token spans: for readers
// that quote or rewrite the source's own bytes (a number as it was written, a value's exact
// place in the body) or stop as soon as they have what they came for.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.h"

namespace dravo::base::json {

// Strict RFC 8259 grammar; exactly one value, then only white space. Nothing is copied but
// strings and keys that hold escapes. Nesting needs no stack of calls, so the limit is about
// memory and hostile bodies only.
class Reader {
 public:
  enum class Token {
    kBeginObject,
    kEndObject,
    kBeginArray,
    kEndArray,
    kKey,
    kString,
    kNumber,
    kTrue,
    kFalse,
    kNull,
    kEnd,    // the value was read and only white space followed
    kError,  // from the first fault on
  };

  struct Options {
    std::size_t max_nesting = kMaxNesting;
    // Bytes that are not UTF-8 pass through inside strings and keys instead of failing.
    bool allow_invalid_utf8 = false;
    // A \u escape of half a surrogate pair reads as U+FFFD instead of failing.
    bool replace_lone_surrogates = false;
  };

  explicit Reader(std::string_view text, Options options) : text_(text), options_(options) {}
  explicit Reader(std::string_view text) : Reader(text, Options()) {}

  Token Next();
  // After kBeginObject or kBeginArray, reads through the matching end (false at a fault);
  // after any other token, does nothing.
  bool Skip();

  // Of the token Next returned last: its bytes (strings and keys with their quotes, a
  // container's bracket) and its value (a string's or key's contents decoded, a number's
  // literal, the word of true, false and null).
  std::size_t start() const { return start_; }
  std::size_t end() const { return end_; }
  std::string_view value() const { return decoded_ ? std::string_view(scratch_) : raw_; }
  // Objects and arrays open around the reading position.
  std::size_t depth() const { return stack_.size(); }
  // At kError: the offset of the offending byte (the text's size at an early end), and whether
  // the fault was nesting deeper than the limit.
  std::size_t error_offset() const { return pos_; }
  bool too_deep() const { return too_deep_; }

 private:
  enum class Want : unsigned char {
    kValue,
    kValueOrClose,
    kKeyOrClose,
    kKey,
    kCommaOrClose,
    kDone
  };

  std::size_t SkipBlanks(std::size_t pos) const;
  Token Value();
  Token Key();
  Token Close();
  Token Open(char bracket);
  Token Word(std::string_view word, Token token);
  Token Scalar(Token token);
  // The end of the plain bytes of a string from `pos`: a quote, a backslash, a control byte,
  // the end of the text, or bytes that are not UTF-8 (which set `not_utf8`). Inline (defined in
  // json_reader.cpp beside its one caller), so that short strings cost no call.
  inline std::size_t PlainRun(std::size_t pos, bool& not_utf8) const;
  bool ReadString();
  // The code point of the escape at the reading position.
  bool ReadEscape(char32_t& rune);
  bool ReadHex4(char32_t& unit);
  bool ReadNumber();
  Token Fail();

  std::string_view text_;
  Options options_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  std::string_view raw_;
  bool decoded_ = false;
  bool too_deep_ = false;
  bool skipping_ = false;
  Want want_ = Want::kValue;
  Token last_ = Token::kEnd;
  std::string stack_;  // the open brackets, innermost last
  std::string scratch_;
};

}  // namespace dravo::base::json
