/*
 * Replaces secrets in text with the mask. The constructor expands each secret into the spellings a
 * URL may give it, and those are hidden first; then a single scan finds query parameters with
 * sensitive names and hides their values. Value handles a named member instead, where the name
 * alone can hide the whole text.
 */
#include "platform/htmlreport/mask.h"

#include <algorithm>
#include <array>

#include "base/utf8.h"
#include "domain/apiclient/environment.h"
#include "domain/apiclient/query.h"
#include "domain/apiclient/secrets.h"

namespace dravo::htmlreport {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Bytes above 0x7F are not in this set, so UTF-8 characters are percent-encoded byte by byte.
bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The unsigned type keeps both indexes within 0 to 15: "/" is 0x2F and gives "%2F".
void AppendEscaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// A space becomes "+", so "a b=c" gives "a+b%3Dc".
std::string QueryComponentForm(std::string_view value) {
  std::string out;
  for (unsigned char c : value) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

// A space becomes "%20" and "=" is kept, so "a b=c" gives "a%20b=c".
std::string PathSegmentForm(std::string_view value) {
  constexpr std::string_view kKept = "$&+:=@";
  std::string out;
  for (unsigned char c : value) {
    if (Unreserved(c) || kKept.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

// Characters that end a parameter's name; the value stops at the same ones except "=".
bool EndsName(char c) {
  constexpr std::string_view kStops = "=&\"'<>#\t\n\f\r ";
  return kStops.find(c) != std::string_view::npos;
}
bool EndsValue(char c) { return c != '=' && EndsName(c); }
bool Separator(char c) { return c == '?' || c == '&' || c == ';'; }

// Hides the values of sensitive query parameters: a separator, a name without the stop
// characters, "=" and a value, matched left to right without overlaps.
std::string MaskQueryValues(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  // Everything before this index is already in the output; text between it and the scan position
  // is copied later in one piece.
  std::size_t copied = 0;
  while (at < text.size()) {
    if (!Separator(text[at])) {
      ++at;
      continue;
    }
    std::size_t name_end = at + 1;
    while (name_end < text.size() && !EndsName(text[name_end])) ++name_end;
    // Moves on by one character only, because a real parameter may start further on: in "?a&key=1"
    // the name after "?" stops at "&", which then opens "key".
    if (name_end >= text.size() || text[name_end] != '=') {
      ++at;
      continue;
    }
    std::size_t value_end = name_end + 1;
    while (value_end < text.size() && !EndsValue(text[value_end])) ++value_end;
    const std::string_view raw_name = text.substr(at + 1, name_end - at - 1);
    const std::string_view value = text.substr(name_end + 1, value_end - name_end - 1);
    // The name is judged decoded, so "%6Bey" counts as "key"; one that cannot be decoded is judged
    // as written.
    const std::string name =
        apiclient::UnescapeQueryComponent(raw_name).value_or(std::string(raw_name));
    if (!value.empty() && value != apiclient::kMask && Sensitive(name)) {
      // The copy runs through the "=", so the name stays readable in its original spelling.
      out.append(text.substr(copied, name_end + 1 - copied));
      out.append(apiclient::kMask);
      copied = value_end;
    }
    // This may be the "&" that opens the next parameter.
    at = value_end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

bool Sensitive(std::string_view name) {
  const std::string lower = base::utf8::ToLower(name);
  return std::any_of(kSensitiveWords.begin(), kSensitiveWords.end(),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

Mask::Mask(const std::vector<std::string>& secrets) {
  // A secret of unreserved characters has three equal forms, and this check stores it once.
  auto add = [this](std::string form) {
    if (std::find(secrets_.begin(), secrets_.end(), form) == secrets_.end()) {
      secrets_.push_back(std::move(form));
    }
  };
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    add(secret);
    add(QueryComponentForm(secret));
    add(PathSegmentForm(secret));
  }
  // Longest first, so that "hunter22-long" is tried before "hunter22" and its tail is not left
  // showing. Forms of equal length keep the order they were added in.
  std::stable_sort(secrets_.begin(), secrets_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string Mask::Secrets(std::string_view text) const {
  return apiclient::MaskSecrets(text, secrets_);
}

// Secrets go first because the query scan cuts at "&": with the secret "a&b", "?key=a&b" would
// otherwise keep "&b" in view.
std::string Mask::Text(std::string_view text) const { return MaskQueryValues(Secrets(text)); }

std::string Mask::Value(std::string_view name, std::string_view text) const {
  while (!name.empty() && name.front() == '"') name.remove_prefix(1);
  while (!name.empty() && name.back() == '"') name.remove_suffix(1);
  if (!Sensitive(name) || text.empty()) return Secrets(text);
  // A value that opens with a quote is a JSON string and keeps its quotes around the mask; other
  // values become the bare mask.
  if (text.front() == '"') return "\"" + std::string(apiclient::kMask) + "\"";
  return std::string(apiclient::kMask);
}

}  // namespace dravo::htmlreport
