/*
 * Finds values in a set of requests that could become variables, and puts "{{key}}" references in
 * their place. Suggest looks at origins, headers, cookies and query pairs in that order, sharing
 * one Keys so that no two suggestions of a call get the same key. Apply works on a copy of the
 * requests and finds each place again from the suggestion's kind, source, prefix and value, so the
 * matching rules of the two halves must stay in step. VariablesFrom turns accepted suggestions
 * into variables, and the two merge functions add variables to an existing list under different
 * rules for blank values.
 */
#include "domain/apiclient/suggestions.h"

#include <algorithm>
#include <array>
#include <boost/url/parse.hpp>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/strings.h"
#include "base/utf8.h"

namespace dravo::apiclient {

namespace {

// What is known of one name across all requests. The values "a", "b", "a" leave value "a", count 3
// and mixed set.
struct Occurrence {
  std::string value;  // the first value seen
  int count = 0;
  bool mixed = false;  // a later value differed from the first
};

using Occurrences = std::map<std::string, Occurrence>;

// The first sighting fixes the value; later ones are only compared with it and counted.
void Count(Occurrences& seen, const std::string& name, std::string value) {
  auto [it, fresh] = seen.try_emplace(name);
  if (fresh) {
    it->second.value = std::move(value);
  } else if (it->second.value != value) {
    it->second.mixed = true;
  }
  ++it->second.count;
}

std::string Trimmed(std::string_view text) { return std::string(base::TrimSpace(text)); }

// Hands out variable keys without repeats: asked for "token" three times it gives "token",
// "token2" and "token3". The numbered keys are recorded too, so a name that is itself "token2"
// cannot collide with one made here.
class Keys {
 public:
  std::string Unique(const std::string& key) {
    std::string chosen = key;
    for (int n = 2; taken_.contains(chosen); ++n) chosen = key + std::to_string(n);
    taken_.insert(chosen);
    return chosen;
  }

 private:
  std::set<std::string> taken_;
};

std::string Reference(std::string_view key) { return "{{" + std::string(key) + "}}"; }

bool IsAuthorization(std::string_view lower_name) {
  return lower_name == "authorization" || lower_name == "proxy-authorization";
}

struct SchemeSplit {
  std::string prefix;
  std::string value;
};

// Separates the scheme from the credential so that only the credential becomes a variable: "Bearer
// abc" gives prefix "Bearer " and value "abc". The prefix keeps one blank, because ApplyHeader
// joins it directly to the reference. Other headers, and a value with nothing after a blank, come
// back whole with an empty prefix.
SchemeSplit SplitAuthScheme(std::string_view lower_name, std::string_view value) {
  if (IsAuthorization(lower_name)) {
    std::size_t space = value.find(' ');
    if (space != std::string_view::npos) {
      std::string rest = Trimmed(value.substr(space + 1));
      if (!rest.empty()) return {std::string(value.substr(0, space)) + " ", rest};
    }
  }
  return {"", std::string(value)};
}

// An authorization with another scheme falls through to VariableName and is called "authorization"
// or "proxyAuthorization". Any name with "token" in it, such as "x-csrf-token", becomes plain
// "token", and Keys numbers the repeats.
std::string HeaderVariableName(std::string_view lower_name, std::string_view prefix) {
  if (IsAuthorization(lower_name)) {
    std::string scheme = base::utf8::ToLower(base::TrimSpace(prefix));
    if (scheme == "basic") return "basicAuth";
    if (scheme == "bearer") return "token";
  }
  if (lower_name.find("token") != std::string_view::npos) return "token";
  return VariableName(lower_name);
}

// The pairs of a Cookie header; a name repeated keeps its last value, in its first place.
std::vector<std::pair<std::string, std::string>> CookiePairs(std::string_view header) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t start = 0;
  // The start ends up one past the size after the last piece, which is what stops the loop; an
  // empty header gets one pass and yields no pair.
  while (start <= header.size()) {
    std::size_t end = header.find(';', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view piece = base::TrimSpace(header.substr(start, end - start));
    // Moved on before the checks below, since each of them may skip to the next round.
    start = end + 1;
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name = Trimmed(piece.substr(0, eq));
    if (name.empty()) continue;
    // Only the first "=" separates, so a value with Base64 padding such as "id=YQ==" keeps its
    // "==".
    std::string value = Trimmed(piece.substr(eq + 1));
    auto same =
        std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == name; });
    if (same != pairs.end()) {
      same->second = std::move(value);
    } else {
      pairs.emplace_back(std::move(name), std::move(value));
    }
  }
  return pairs;
}

bool IsCookieHeader(const KeyValue& header) {
  return base::utf8::EqualFold(base::TrimSpace(header.key), "cookie");
}

// Scheme, "://" and host with port, as the URL has them; nothing when it has no scheme or host.
// Only the part up to the host is parsed: a recorded path or query with characters that a strict
// parser refuses still shares its origin.
std::optional<std::string> Origin(std::string_view url) {
  std::string_view trimmed = base::TrimSpace(url);
  std::size_t slashes = trimmed.find("://");
  if (slashes == std::string_view::npos) return std::nullopt;
  // The search begins after "://", as its slashes would otherwise end the origin. Without a path,
  // query or fragment the result is npos and the whole text is parsed.
  std::size_t end = trimmed.find_first_of("/?#", slashes + 3);
  auto parsed = boost::urls::parse_uri(trimmed.substr(0, end));
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return std::nullopt;
  return base::AsciiLower(parsed->scheme()) + "://" + std::string(parsed->encoded_host_and_port());
}

// Needs at least one request, or there would be no origin to read at the end; Suggest calls it
// only for two or more. One URL without an origin, or with a different one, rules the suggestion
// out, and no key is taken then.
std::optional<Suggestion> SuggestBaseURL(const std::vector<Request>& requests, Keys& keys) {
  std::optional<std::string> shared;
  for (const Request& request : requests) {
    auto origin = Origin(request.url);
    if (!origin || (shared && *shared != *origin)) return std::nullopt;
    shared = std::move(origin);
  }
  return Suggestion{.key = keys.Unique("baseUrl"),
                    .value = *shared,
                    .kind = std::string(kSuggestBaseURL),
                    .count = static_cast<int>(requests.size())};
}

void SuggestHeaders(const std::vector<Request>& requests, Keys& keys,
                    std::vector<Suggestion>& out) {
  Occurrences seen;
  for (const Request& request : requests) {
    for (const KeyValue& header : request.headers) {
      // Header names have no letter case, so "X-Api-Key" and "x-api-key" are counted as one. The
      // lowered name also becomes the suggestion's source.
      std::string name = base::utf8::ToLower(base::TrimSpace(header.key));
      if (!header.enabled || name.empty() || TechnicalHeader(name) || name.starts_with("sec-") ||
          name == "cookie") {
        continue;
      }
      Count(seen, name, Trimmed(header.value));
    }
  }
  // The map is walked in name order, so the numbers added to repeated keys do not depend on the
  // order of the headers.
  for (const auto& [name, occurrence] : seen) {
    const bool secret = LooksSecret(name);
    // A credential is offered even from one request: left in place it would reach the file.
    // Anything else must be shared by two requests.
    if (!secret && (requests.size() < 2 || occurrence.count < 2)) continue;
    // A credential whose value varies is still offered, with the first value seen and
    // values_differ set, so that ApplyHeader replaces only the places that hold this value.
    if (occurrence.value.empty() || (occurrence.mixed && !secret)) continue;
    SchemeSplit split = SplitAuthScheme(name, occurrence.value);
    if (split.value.empty()) continue;
    out.push_back({.key = keys.Unique(HeaderVariableName(name, split.prefix)),
                   .value = split.value,
                   .kind = std::string(kSuggestHeader),
                   .source = name,
                   .prefix = split.prefix,
                   .count = occurrence.count,
                   .secret = secret,
                   .values_differ = occurrence.mixed});
  }
}

// Unlike headers, cookies are offered only when their name looks secret and every sighting has the
// same value; one sighting is enough. Names are compared with their letter case.
void SuggestCookies(const std::vector<Request>& requests, Keys& keys,
                    std::vector<Suggestion>& out) {
  Occurrences seen;
  for (const Request& request : requests) {
    for (const KeyValue& header : request.headers) {
      if (!header.enabled || !IsCookieHeader(header)) continue;
      for (auto& [name, value] : CookiePairs(header.value)) Count(seen, name, std::move(value));
    }
  }
  for (const auto& [name, occurrence] : seen) {
    if (occurrence.mixed || occurrence.value.empty() || !LooksSecret(name)) continue;
    out.push_back({.key = keys.Unique(VariableName(name)),
                   .value = occurrence.value,
                   .kind = std::string(kSuggestCookie),
                   .source = name,
                   .count = occurrence.count,
                   .secret = true});
  }
}

// Only names that look secret are collected, so here the second loop has just varying and empty
// values to drop.
void SuggestQuery(const std::vector<Request>& requests, Keys& keys, std::vector<Suggestion>& out) {
  Occurrences seen;
  for (const Request& request : requests) {
    for (const KeyValue& pair : request.query) {
      std::string name = Trimmed(pair.key);
      if (!pair.enabled || name.empty() || !LooksSecret(name)) continue;
      Count(seen, name, Trimmed(pair.value));
    }
  }
  for (const auto& [name, occurrence] : seen) {
    if (occurrence.mixed || occurrence.value.empty()) continue;
    out.push_back({.key = keys.Unique(VariableName(name)),
                   .value = occurrence.value,
                   .kind = std::string(kSuggestQuery),
                   .source = name,
                   .count = occurrence.count,
                   .secret = true});
  }
}

// The comparison is by exact text: a URL written with an upper-case scheme or with user
// information does not start with the lowered origin and stays as it is.
void ApplyBaseURL(Request& request, const Suggestion& s, const std::string& placeholder) {
  if (request.url.starts_with(s.value)) {
    request.url = placeholder + request.url.substr(s.value.size());
  }
}

void ApplyHeader(Request& request, const Suggestion& s, const std::string& placeholder) {
  for (KeyValue& header : request.headers) {
    // The source is a lowered name while the request keeps its own spelling, hence the comparison
    // without letter case.
    if (!base::utf8::EqualFold(base::TrimSpace(header.key), s.source)) continue;
    std::string_view value = base::TrimSpace(header.value);
    // A header with another scheme is left alone: with the prefix "Bearer ", a "Basic ..." value
    // does not match.
    if (!s.prefix.empty() && !value.starts_with(s.prefix)) continue;
    if (s.values_differ) {
      std::string name = base::utf8::ToLower(base::TrimSpace(header.key));
      // With "Bearer a" and "Bearer b" in two requests and "a" as the suggested value, the first
      // becomes "Bearer {{token}}" and the second keeps its own credential.
      if (SplitAuthScheme(name, value).value != s.value) continue;
    }
    header.value = s.prefix + placeholder;
  }
}

// Rebuilds the whole header, so separators come out as "; " even where no cookie matches: with
// source "sid", "a=1;sid=x" becomes "a=1; sid={{sid}}". Pieces without "=" are kept, and a name
// that occurs twice is replaced in both places.
std::string ReplaceCookie(std::string_view header, const Suggestion& s,
                          const std::string& placeholder) {
  std::string out;
  std::size_t start = 0;
  bool first = true;
  while (start <= header.size()) {
    std::size_t end = header.find(';', start);
    if (end == std::string_view::npos) end = header.size();
    std::string piece = Trimmed(header.substr(start, end - start));
    start = end + 1;
    if (std::size_t eq = piece.find('='); eq != std::string::npos) {
      std::string name = Trimmed(std::string_view(piece).substr(0, eq));
      if (name == s.source) piece = name + "=" + placeholder;
    }
    if (!first) out += "; ";
    first = false;
    out += piece;
  }
  return out;
}

void ApplyCookie(Request& request, const Suggestion& s, const std::string& placeholder) {
  for (KeyValue& header : request.headers) {
    if (IsCookieHeader(header)) header.value = ReplaceCookie(header.value, s, placeholder);
  }
}

void ApplyQuery(Request& request, const Suggestion& s, const std::string& placeholder) {
  for (KeyValue& pair : request.query) {
    if (base::TrimSpace(pair.key) == s.source) pair.value = placeholder;
  }
}

// A suggestion of a kind not listed here changes nothing.
void ApplyOne(Request& request, const Suggestion& s) {
  const std::string placeholder = Reference(s.key);
  if (s.kind == kSuggestBaseURL) {
    ApplyBaseURL(request, s, placeholder);
  } else if (s.kind == kSuggestHeader) {
    ApplyHeader(request, s, placeholder);
  } else if (s.kind == kSuggestCookie) {
    ApplyCookie(request, s, placeholder);
  } else if (s.kind == kSuggestQuery) {
    ApplyQuery(request, s, placeholder);
  }
}

// A word all in one case is lowered entirely; a word of mixed case is kept.
std::string NormalizeWord(const std::string& word) {
  std::string lower = base::utf8::ToLower(word);
  // Thus "API" becomes "api", while "userId" keeps its inner capital. A word of digits equals its
  // own lowered form and passes unchanged.
  if (word == lower || word == base::utf8::ToUpper(word)) return lower;
  return word;
}

// Changes the first code point only. Decode reports its length in bytes, so a letter of several
// bytes is not cut apart; the word must not be empty.
std::string WithFirst(const std::string& word, bool upper) {
  std::size_t size = 0;
  char32_t first = base::utf8::Decode(word, 0, size);
  std::string head;
  if (upper) {
    base::utf8::Append(head, base::utf8::ToUpper(first));
  } else {
    head = base::utf8::ToLower(word.substr(0, size));
  }
  return head + word.substr(size);
}

}  // namespace

// The words count anywhere in the name and in any letter case, so "X-Api-Key" and "keyboard" both
// match on "key". The answer decides which cookies and query pairs are offered at all, and whether
// a header is offered from one request and marked secret.
bool LooksSecret(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kWords = {
      "token", "secret", "key", "auth", "session", "password", "credential", "signature"};
  std::string lower = base::utf8::ToLower(name);
  for (std::string_view word : kWords) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

// Builds a camel-case name from the runs of letters and digits: "X-API-Key" splits into "X", "API"
// and "Key" and gives "xApiKey". Text without a letter or digit gives "value", so the result is
// never empty.
std::string VariableName(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t size = 0;
    char32_t rune = base::utf8::Decode(text, pos, size);
    if (base::utf8::IsLetter(rune) || base::utf8::IsDigit(rune)) {
      current.append(text.substr(pos, size));
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
    // Advances by the whole code point just decoded, which keeps the position at the start of the
    // next one.
    pos += size;
  }
  if (!current.empty()) words.push_back(std::move(current));
  if (words.empty()) return "value";
  std::string name;
  for (std::size_t i = 0; i < words.size(); ++i) name += WithFirst(NormalizeWord(words[i]), i > 0);
  return name;
}

std::vector<Suggestion> Suggest(const std::vector<Request>& requests) {
  std::vector<Suggestion> out;
  if (requests.empty()) return out;
  Keys keys;
  // With one request there is no origin to share, though its credentials are still looked for
  // below.
  if (requests.size() > 1) {
    if (auto base = SuggestBaseURL(requests, keys)) out.push_back(std::move(*base));
  }
  // The order decides who gets the plain key: when a header and a query pair both ask for "token",
  // the header has it and the query pair gets "token2".
  SuggestHeaders(requests, keys, out);
  SuggestCookies(requests, keys, out);
  SuggestQuery(requests, keys, out);
  return out;
}

std::vector<Request> Apply(const std::vector<Request>& requests,
                           const std::vector<Suggestion>& accepted) {
  std::vector<Request> out = requests;
  if (accepted.empty()) return out;
  for (Request& request : out) {
    // The suggestions are applied one after another to the same request, so a later one sees the
    // text that the earlier ones left.
    for (const Suggestion& s : accepted) {
      // An empty value must not get through: every URL starts with the empty string, so a base URL
      // suggestion would put its reference in front of each one.
      if (base::TrimSpace(s.key).empty() || s.value.empty()) continue;
      ApplyOne(request, s);
    }
  }
  return out;
}

// Suggestions with a blank key are left out, as in Apply. The variables come out enabled and keep
// the secret mark of their suggestion.
std::vector<Variable> VariablesFrom(const std::vector<Suggestion>& accepted) {
  std::vector<Variable> out;
  for (const Suggestion& s : accepted) {
    std::string key = Trimmed(s.key);
    if (key.empty()) continue;
    out.push_back({.key = std::move(key), .value = s.value, .enabled = true, .secret = s.secret});
  }
  return out;
}

// An added variable replaces the first one with exactly the same key, in its place, value and
// flags included; others go to the end. Of two added ones with the same key the later wins, as the
// search also covers those just appended.
std::vector<Variable> MergeVariables(std::vector<Variable> current,
                                     const std::vector<Variable>& added) {
  for (const Variable& variable : added) {
    auto same = std::find_if(current.begin(), current.end(),
                             [&](const Variable& v) { return v.key == variable.key; });
    if (same != current.end()) {
      *same = variable;
    } else {
      current.push_back(variable);
    }
  }
  return current;
}

// Differs from MergeVariables in one case: an imported variable with a blank value does not wipe
// out a value already there.
std::vector<Variable> MergeImportedVariables(std::vector<Variable> current,
                                             const std::vector<Variable>& imported) {
  for (const Variable& variable : imported) {
    auto same = std::find_if(current.begin(), current.end(),
                             [&](const Variable& v) { return v.key == variable.key; });
    if (same == current.end()) {
      current.push_back(variable);
    } else if (base::TrimSpace(variable.value).empty() && !same->value.empty()) {
      // Only the secret mark is taken over, and it is never removed: a current "token" with value
      // "abc" that is imported blank and secret keeps "abc" and becomes secret.
      same->secret = same->secret || variable.secret;
    } else {
      *same = variable;
    }
  }
  return current;
}

}  // namespace dravo::apiclient
