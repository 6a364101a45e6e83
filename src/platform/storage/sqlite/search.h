#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravo::sqlite {

// Header names to their values in stored order.
using HeaderMap = std::map<std::string, std::vector<std::string>>;

// A recorded body as far as the search document reads it: its kind ("json", "image", ...) and
// the bytes kept in memory (for a body held in a file, only its head).
struct SearchBody {
  std::string_view kind;
  std::string_view inline_bytes;
};

struct SearchMessage {
  const HeaderMap* headers = nullptr;
  SearchBody body;
};

// What the search document of one exchange is made of: the request method, the host of its URL
// ("" without one), its escaped path and query, the request and, when there is one, the
// response the client received.
struct SearchSource {
  std::string_view method;
  std::string_view host;
  std::string_view path;
  SearchMessage request;
  std::optional<SearchMessage> response;
};

// The text indexed in exchange_search for one exchange: the request line, the request's header
// lines and textual body, then the same of the response.
std::string SearchDocument(const SearchSource& source);
// One "name: value" line per value, names in ascending byte order.
void WriteHeaders(std::string& out, const HeaderMap* headers);
// A textual body's first 64 KiB, valid UTF-8, and a line feed; nothing for other kinds.
void WriteBody(std::string& out, const SearchBody& body);

// The full-text match expression for what the user typed: every word that holds a letter or a
// digit as a quoted prefix term, all of them required. Empty when no such word is left.
std::string MatchQuery(std::string_view typed);
// A Unicode letter or decimal digit.
bool IsWordRune(char32_t rune);

}  // namespace dravo::sqlite
