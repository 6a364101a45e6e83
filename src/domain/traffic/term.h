#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.h"

namespace dravo::traffic {

// A word of one of the record's vocabularies. The values are texts so that a word read back from
// storage or sent by the front end survives unchanged even when this build does not know it; the
// tag keeps the vocabularies apart.
template <class Tag>
class Term {
 public:
  Term() = default;
  explicit Term(std::string text) : text_(std::move(text)) {}
  explicit Term(std::string_view text) : text_(text) {}
  explicit Term(const char* text) : text_(text) {}

  const std::string& String() const { return text_; }
  bool empty() const { return text_.empty(); }

  friend bool operator==(const Term&, const Term&) = default;
  friend auto operator<=>(const Term&, const Term&) = default;
  friend bool operator==(const Term& a, std::string_view b) { return a.text_ == b; }

 private:
  std::string text_;
};

// Terms are JSON texts.
template <class Tag>
void JsonEncode(base::json::Writer& w, const Term<Tag>& term) {
  w.String(term.String());
}

template <class Tag>
void JsonDecode(const base::json::Node& n, Term<Tag>& term, base::json::Decoder& d) {
  std::string text = term.String();
  base::json::Decode(n, text, d);
  term = Term<Tag>(std::move(text));
}

template <class Tag>
bool JsonIsEmpty(const Term<Tag>& term) {
  return term.empty();
}

}  // namespace dravo::traffic
