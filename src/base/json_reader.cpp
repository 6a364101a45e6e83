#include "base/json_reader.h"

#include "base/strings.h"
#include "base/utf8.h"

namespace dravo::base::json {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Reader::Token Reader::Next() {
  if (last_ == Token::kError) return Token::kError;
  decoded_ = false;
  while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  if (want_ == Want::kCommaOrClose && pos_ < text_.size() && text_[pos_] == ',') {
    ++pos_;
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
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
  const std::size_t depth = stack_.size();
  while (stack_.size() >= depth) {
    if (Next() == Token::kError) return false;
  }
  return true;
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
  while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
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

// The contents stay a view of the text until the first escape; from there on they are decoded
// into the scratch buffer.
bool Reader::ReadString() {
  const std::size_t from = ++pos_;
  for (;;) {
    std::size_t run = pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      if (c < 0x80 || options_.allow_invalid_utf8) {
        ++pos_;
        continue;
      }
      std::size_t size = 1;
      utf8::Decode(text_, pos_, size);
      if (size == 1) return false;
      pos_ += size;
    }
    if (pos_ >= text_.size()) return false;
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
    if (!decoded_) {
      scratch_.assign(text_.data() + from, pos_ - from);
      decoded_ = true;
    } else {
      scratch_.append(text_.data() + run, pos_ - run);
    }
    if (!ReadEscape()) return false;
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

bool Reader::ReadEscape() {
  ++pos_;  // the backslash
  if (pos_ >= text_.size()) return false;
  const char e = text_[pos_++];
  switch (e) {
    case '"':
    case '\\':
    case '/':
      scratch_ += e;
      return true;
    case 'b':
      scratch_ += '\b';
      return true;
    case 'f':
      scratch_ += '\f';
      return true;
    case 'n':
      scratch_ += '\n';
      return true;
    case 'r':
      scratch_ += '\r';
      return true;
    case 't':
      scratch_ += '\t';
      return true;
    case 'u':
      break;
    default:
      return false;
  }
  char32_t unit = 0;
  if (!ReadHex4(unit)) return false;
  if (unit >= 0xD800 && unit <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
    const std::size_t high_end = pos_;
    pos_ += 2;
    char32_t low = 0;
    if (!ReadHex4(low)) return false;
    if (low >= 0xDC00 && low <= 0xDFFF) {
      utf8::Append(scratch_, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      return true;
    }
    pos_ = high_end;  // the next escape stands on its own
  }
  if (unit >= 0xD800 && unit <= 0xDFFF) {
    if (!options_.replace_lone_surrogates) return false;
    unit = utf8::kReplacement;
  }
  utf8::Append(scratch_, unit);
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
