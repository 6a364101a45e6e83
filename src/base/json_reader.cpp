#include "base/json_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "base/strings.h"
#include "base/utf8.h"

namespace dravo::base::json {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The bytes among eight that end a run of plain string contents (a control byte, a quote, a
// backslash, or a byte of 0x80 and above), each as the high bit of its lane. Only the lowest one
// is exact, which is all a reader needs: borrows run upwards, and no lane below the first such
// byte is marked. Strings are most of a body's bytes, so they are checked a word at a time.
std::uint64_t SpecialBytes(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  const std::uint64_t quote = x ^ (kOnes * '"');
  const std::uint64_t backslash = x ^ (kOnes * '\\');
  return (((x - kOnes * 0x20) & ~x) | ((quote - kOnes) & ~quote) |
          ((backslash - kOnes) & ~backslash) | x) &
         kHighs;
}

}  // namespace

std::size_t Reader::SkipBlanks(std::size_t pos) const {
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  // Indented documents: runs of spaces a word at a time.
  constexpr std::uint64_t kSpaces = 0x2020202020202020;
  for (std::uint64_t word; size - pos >= 8; pos += 8) {
    std::memcpy(&word, data + pos, sizeof word);
    if (word != kSpaces) break;
  }
  while (pos < size && IsBlank(data[pos])) ++pos;
  return pos;
}

Reader::Token Reader::Next() {
  if (last_ == Token::kError) return Token::kError;
  decoded_ = false;
  pos_ = SkipBlanks(pos_);
  if (want_ == Want::kCommaOrClose && pos_ < text_.size() && text_[pos_] == ',') {
    pos_ = SkipBlanks(pos_ + 1);
    want_ = stack_.back() == '{' ? Want::kKey : Want::kValue;
  }
  start_ = end_ = pos_;
  if (pos_ >= text_.size()) return last_ = want_ == Want::kDone ? Token::kEnd : Fail();
  const char c = text_[pos_];
  switch (want_) {
    case Want::kDone:
      return last_ = Fail();
    case Want::kValueOrClose:
      return last_ = c == ']' ? Close() : Value();
    case Want::kValue:
      return last_ = Value();
    case Want::kKeyOrClose:
      if (c == '}') return last_ = Close();
      [[fallthrough]];
    case Want::kKey:
      return last_ = c == '"' ? Key() : Fail();
    case Want::kCommaOrClose:
      return last_ = c == (stack_.back() == '{' ? '}' : ']') ? Close() : Fail();
  }
  return last_ = Fail();
}

bool Reader::Skip() {
  if (last_ != Token::kBeginObject && last_ != Token::kBeginArray) return last_ != Token::kError;
  // Strings inside are checked but not decoded: nobody sees them.
  const std::size_t depth = stack_.size();
  skipping_ = true;
  while (stack_.size() >= depth) {
    if (Next() == Token::kError) break;
  }
  skipping_ = false;
  return last_ != Token::kError;
}

Reader::Token Reader::Value() {
  switch (text_[pos_]) {
    case '{':
    case '[':
      return Open(text_[pos_]);
    case '"':
      return ReadString() ? Scalar(Token::kString) : Fail();
    case 't':
      return Word("true", Token::kTrue);
    case 'f':
      return Word("false", Token::kFalse);
    case 'n':
      return Word("null", Token::kNull);
    default:
      return ReadNumber() ? Scalar(Token::kNumber) : Fail();
  }
}

Reader::Token Reader::Scalar(Token token) {
  end_ = pos_;
  want_ = stack_.empty() ? Want::kDone : Want::kCommaOrClose;
  return token;
}

Reader::Token Reader::Word(std::string_view word, Token token) {
  if (text_.compare(pos_, word.size(), word) != 0) return Fail();
  raw_ = text_.substr(pos_, word.size());
  pos_ += word.size();
  return Scalar(token);
}

Reader::Token Reader::Key() {
  if (!ReadString()) return Fail();
  end_ = pos_;
  pos_ = SkipBlanks(pos_);
  if (pos_ >= text_.size() || text_[pos_] != ':') return Fail();
  ++pos_;
  want_ = Want::kValue;
  return Token::kKey;
}

Reader::Token Reader::Open(char bracket) {
  if (stack_.size() >= options_.max_nesting) {
    too_deep_ = true;
    return Fail();
  }
  raw_ = text_.substr(pos_, 1);
  end_ = ++pos_;
  stack_ += bracket;
  want_ = bracket == '{' ? Want::kKeyOrClose : Want::kValueOrClose;
  return bracket == '{' ? Token::kBeginObject : Token::kBeginArray;
}

Reader::Token Reader::Close() {
  const bool object = stack_.back() == '{';
  raw_ = text_.substr(pos_, 1);
  end_ = ++pos_;
  stack_.pop_back();
  want_ = stack_.empty() ? Want::kDone : Want::kCommaOrClose;
  return object ? Token::kEndObject : Token::kEndArray;
}

Reader::Token Reader::Fail() {
  last_ = Token::kError;
  return Token::kError;
}

inline std::size_t Reader::PlainRun(std::size_t pos, bool& not_utf8) const {
  // Locals, not members: the loads of the text may alias them, and they would be stored and
  // loaded again for every word.
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  const bool any_bytes = options_.allow_invalid_utf8;
  for (;;) {
    bool marked = false;
    if constexpr (std::endian::native == std::endian::little) {
      for (; size - pos >= 8; pos += 8) {
        if (std::uint64_t special = SpecialBytes(data + pos)) {
          pos += static_cast<std::size_t>(std::countr_zero(special)) / 8;
          marked = true;
          break;
        }
      }
    }
    if (!marked) {
      while (pos < size && static_cast<unsigned char>(data[pos]) >= 0x20 &&
             static_cast<unsigned char>(data[pos]) < 0x80 && data[pos] != '"' &&
             data[pos] != '\\') {
        ++pos;
      }
    }
    if (pos >= size) return pos;
    const auto c = static_cast<unsigned char>(data[pos]);
    if (c < 0x80) return pos;  // a quote, a backslash or a control byte
    if (any_bytes) {
      ++pos;
      continue;
    }
    std::size_t used = 1;
    utf8::Decode(text_, pos, used);
    if (used == 1) {
      not_utf8 = true;
      return pos;
    }
    pos += used;
  }
}

// The contents stay a view of the text until the first escape; from there on they are decoded
// into the scratch buffer.
bool Reader::ReadString() {
  const std::size_t from = ++pos_;
  for (;;) {
    const std::size_t run = pos_;
    bool not_utf8 = false;
    pos_ = PlainRun(pos_, not_utf8);
    if (not_utf8 || pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    if (c == '"') {
      if (decoded_) {
        scratch_.append(text_.data() + run, pos_ - run);
      } else {
        raw_ = text_.substr(from, pos_ - from);
      }
      ++pos_;
      return true;
    }
    if (c != '\\') return false;  // a control byte
    if (!skipping_) {
      if (!decoded_) {
        scratch_.assign(text_.data() + from, pos_ - from);
        decoded_ = true;
      } else {
        scratch_.append(text_.data() + run, pos_ - run);
      }
    }
    char32_t rune = 0;
    if (!ReadEscape(rune)) return false;
    if (skipping_) continue;  // checked, not kept
    if (rune < 0x80) {
      scratch_ += static_cast<char>(rune);
    } else {
      utf8::Append(scratch_, rune);
    }
  }
}

bool Reader::ReadHex4(char32_t& unit) {
  if (text_.size() - pos_ < 4) return false;
  unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = HexDigit(text_[pos_ + i]);
    if (digit < 0) return false;
    unit = unit * 16 + static_cast<char32_t>(digit);
  }
  pos_ += 4;
  return true;
}

bool Reader::ReadEscape(char32_t& rune) {
  ++pos_;  // the backslash
  if (pos_ >= text_.size()) return false;
  const char e = text_[pos_++];
  switch (e) {
    case '"':
    case '\\':
    case '/':
      rune = static_cast<unsigned char>(e);
      return true;
    case 'b':
      rune = '\b';
      return true;
    case 'f':
      rune = '\f';
      return true;
    case 'n':
      rune = '\n';
      return true;
    case 'r':
      rune = '\r';
      return true;
    case 't':
      rune = '\t';
      return true;
    case 'u':
      break;
    default:
      return false;
  }
  if (!ReadHex4(rune)) return false;
  if (rune >= 0xD800 && rune <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
    const std::size_t high_end = pos_;
    pos_ += 2;
    char32_t low = 0;
    if (!ReadHex4(low)) return false;
    if (low >= 0xDC00 && low <= 0xDFFF) {
      rune = 0x10000 + ((rune - 0xD800) << 10) + (low - 0xDC00);
      return true;
    }
    pos_ = high_end;  // the next escape stands on its own
  }
  if (rune >= 0xD800 && rune <= 0xDFFF) {
    if (!options_.replace_lone_surrogates) return false;
    rune = utf8::kReplacement;
  }
  return true;
}

bool Reader::ReadNumber() {
  const std::size_t from = pos_;
  auto digits = [&] {
    const std::size_t first = pos_;
    while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
    return pos_ > first;
  };
  if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
  if (pos_ < text_.size() && text_[pos_] == '0') {
    ++pos_;
  } else if (!digits()) {
    return false;
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    if (!digits()) return false;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!digits()) return false;
  }
  raw_ = text_.substr(from, pos_ - from);
  return true;
}

}  // namespace dravo::base::json
