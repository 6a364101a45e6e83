/*
 * Splits a command line into words in one pass from left to right. ShellWords decides by the
 * current character and hands the inside of "…" and $'…' to helpers, which move the shared index
 * past the closing quote and append to the same word. Quoted and bare pieces that touch therefore
 * join: a'b c'd is the single word "ab cd".
 */
#include "domain/apiclient/shell_words.h"

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/errors.h"

namespace dravo::apiclient {

namespace {

// Up to `max` hexadecimal digits from `i`; none read gives 0.
unsigned HexValue(std::string_view text, std::size_t& i, int max) {
  // The index moves only past digits that were read, so with a limit of two "414" gives 0x41 and
  // leaves the "4" as ordinary text.
  unsigned value = 0;
  for (int n = 0; n < max && i < text.size(); ++n) {
    int digit = base::HexDigit(text[i]);
    if (digit < 0) break;
    value = value * 16 + static_cast<unsigned>(digit);
    ++i;
  }
  return value;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// $'…' from just after the opening quote; false when it is not closed.
bool AnsiQuoted(std::string_view text, std::size_t& i, std::string& word) {
  while (i < text.size()) {
    char c = text[i++];
    if (c == '\'') return true;
    if (c != '\\') {
      word += c;
      continue;
    }
    // A backslash as the last character leaves the quote open.
    if (i >= text.size()) return false;
    char e = text[i++];
    switch (e) {
      case 'n':
        word += '\n';
        break;
      case 'r':
        word += '\r';
        break;
      case 't':
        word += '\t';
        break;
      case '0':
        word += '\0';
        break;
      case 'x':
        word += static_cast<char>(HexValue(text, i, 2));
        break;
      case 'u':
        base::utf8::Append(word, static_cast<char32_t>(HexValue(text, i, 4)));
        break;
      default:
        word += e;
    }
  }
  return false;
}

// "…" from just after the opening quote; false when it is not closed.
bool DoubleQuoted(std::string_view text, std::size_t& i, std::string& word) {
  while (i < text.size()) {
    char c = text[i++];
    if (c == '"') return true;
    if (c == '\\' && i < text.size()) {
      // Only looked at, not consumed: before any other character the backslash is kept, so "\d"
      // stays two characters.
      char e = text[i];
      if (e == '"' || e == '\\' || e == '$' || e == '`') {
        word += e;
        ++i;
        continue;
      }
      if (e == '\n') {
        ++i;
        continue;
      }
    }
    word += c;
  }
  return false;
}

}  // namespace

l10n::Result<std::vector<std::string>> ShellWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  // Tells an empty quoted word from no word at all: '' gives an empty word, while blanks in a row
  // give none.
  bool in_word = false;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (Blank(c)) {
      if (in_word) words.push_back(std::move(word));
      // A moved-from string has no specified content, so it is cleared before the next word
      // begins.
      word.clear();
      in_word = false;
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= text.size()) {
        word += '\\';
        in_word = true;
        ++i;
      } else if (text[i + 1] == '\n') {
        // A continuation neither ends nor starts a word: "ab", backslash, line feed, "cd" gives
        // "abcd".
        i += 2;
      } else if (text[i + 1] == '\r') {
        // Three characters go for a backslash with CRLF, two for a backslash with a lone CR.
        i += i + 2 < text.size() && text[i + 2] == '\n' ? 3 : 2;
      } else {
        word += text[i + 1];
        in_word = true;
        i += 2;
      }
    } else if (c == '\'') {
      std::size_t end = text.find('\'', i + 1);
      if (end == std::string_view::npos) return std::unexpected(kCurlUnbalanced);
      // Nothing is an escape inside single quotes, so the text is taken up to the next quote as it
      // stands.
      word.append(text.substr(i + 1, end - i - 1));
      in_word = true;
      i = end + 1;
    } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '\'') {
      i += 2;
      in_word = true;
      if (!AnsiQuoted(text, i, word)) return std::unexpected(kCurlUnbalanced);
    } else if (c == '"') {
      ++i;
      in_word = true;
      if (!DoubleQuoted(text, i, word)) return std::unexpected(kCurlUnbalanced);
    } else {
      word += c;
      in_word = true;
      ++i;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

}  // namespace dravo::apiclient
