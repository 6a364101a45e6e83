#include "httpserver/headers.h"

#include <algorithm>
#include <array>

#include "base/strings.h"

namespace dravo::httpserver {
namespace {

bool IsTokenByte(unsigned char c) {
  static constexpr auto kToken = [] {
    std::array<bool, 256> token{};
    for (int digit = '0'; digit <= '9'; ++digit) token[digit] = true;
    for (int letter = 'a'; letter <= 'z'; ++letter)
      token[letter] = token[letter - 'a' + 'A'] = true;
    for (char extra : std::string_view("!#$%&'*+-.^_`|~")) {
      token[static_cast<unsigned char>(extra)] = true;
    }
    return token;
  }();
  return kToken[c];
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return base::AsciiLower(x) == base::AsciiLower(y);
         });
}

template <class F>
void ForEachPart(std::string_view value, F f) {
  while (true) {
    auto comma = value.find(',');
    f(Trim(value.substr(0, comma)));
    if (comma == std::string_view::npos) return;
    value.remove_prefix(comma + 1);
  }
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  for (unsigned char c : name) {
    if (!IsTokenByte(c)) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = upper ? Upper(c) : base::AsciiLower(c);
    upper = c == '-';
  }
  return out;
}

bool IsHopByHop(std::string_view name) {
  std::string canonical = CanonicalHeaderKey(name);
  return std::find(kHopByHopHeaders.begin(), kHopByHopHeaders.end(), canonical) !=
         kHopByHopHeaders.end();
}

traffic::Header::const_iterator FindHeader(const traffic::Header& header, std::string_view name) {
  // In order, without building a key: most names outgrow a short string, and the maps are small.
  for (auto it = header.begin(); it != header.end(); ++it) {
    int order = it->first.compare(name);
    if (order == 0) return it;
    if (order > 0) break;
  }
  return header.end();
}

std::optional<std::string_view> HeaderValue(const traffic::Header& header, std::string_view name) {
  auto it = FindHeader(header, name);
  if (it == header.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

void SetHeader(traffic::Header& header, std::string_view name, std::string value) {
  auto& values = header[std::string(name)];
  values.clear();
  values.push_back(std::move(value));
}

void AddHeader(traffic::Header& header, std::string_view name, std::string value) {
  header[std::string(name)].push_back(std::move(value));
}

void DeleteHeader(traffic::Header& header, std::string_view name) {
  if (auto it = FindHeader(header, name); it != header.end()) header.erase(it);
}

void ForwardHeaders(traffic::Header& destination, const traffic::Header& source) {
  for (const auto& [name, values] : source) {
    if (IsHopByHop(name)) continue;
    auto& into = destination[CanonicalHeaderKey(name)];
    into.insert(into.end(), values.begin(), values.end());
  }
}

void RemoveHopByHopHeaders(traffic::Header& header) {
  for (auto it = header.begin(); it != header.end();) {
    it = IsHopByHop(it->first) ? header.erase(it) : std::next(it);
  }
}

void KeepTrailersSignal(traffic::Header& outgoing, const traffic::Header& incoming) {
  auto it = incoming.find("Te");
  if (it == incoming.end()) return;
  for (const std::string& value : it->second) {
    bool found = false;
    ForEachPart(value, [&](std::string_view part) {
      if (found) return;
      part = Trim(part.substr(0, part.find(';')));
      if (EqualFold(part, "trailers")) found = true;
    });
    if (found) {
      SetHeader(outgoing, "Te", "trailers");
      return;
    }
  }
}

std::vector<std::string> AnnouncedTrailers(const traffic::Header& header) {
  std::vector<std::string> names;
  auto it = header.find("Trailer");
  if (it == header.end()) return names;
  for (const std::string& value : it->second) {
    ForEachPart(value, [&](std::string_view part) {
      if (part.empty()) return;
      std::string name = CanonicalHeaderKey(part);
      if (name == "Transfer-Encoding" || name == "Trailer" || name == "Content-Length") return;
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    });
  }
  return names;
}

void AnnounceTrailers(traffic::Header& client, const std::vector<std::string>& names) {
  if (names.empty()) return;
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  SetHeader(client, "Trailer", std::move(joined));
}

bool IdentityEncoding(const traffic::Header& header) {
  auto value = HeaderValue(header, "Content-Encoding");
  if (!value) return true;
  std::string_view trimmed = Trim(*value);
  return trimmed.empty() || EqualFold(trimmed, "identity");
}

}  // namespace dravo::httpserver
