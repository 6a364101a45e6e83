#include "domain/apiclient/secret_forms.h"

#include <algorithm>

#include "base/utf8.h"
#include "domain/apiclient/environment.h"
#include "domain/apiclient/secrets.h"

namespace dravo::apiclient {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Same(char got, char want, bool fold) {
  return got == want || (fold && Lower(got) == Lower(want));
}

struct Needle {
  std::string_view text;
  bool at_address_end = false;
};

struct Reading {
  std::size_t at = 0;    // in the text
  std::size_t done = 0;  // bytes of the needle matched
};

// Whether an escape "%XX" begins at `at`.
bool EscapeAt(std::string_view text, std::size_t at) {
  return text[at] == '%' && at + 2 < text.size() && HexValue(text[at + 1]) >= 0 &&
         HexValue(text[at + 2]) >= 0;
}

// The end of a match of `needle` starting at `at`, where the text's own reading (escapes and
// bytes, from its start) begins a piece, or npos. Each escape is read whole, as the byte it
// stands for or as its three characters: a match that took the "%" of an escape alone would hold
// the secret in no reading of the text. Only where both readings fit the needle ("%25" against a
// "%" that "25" follows) are there two branches; the second waits in `pending`.
std::size_t MatchAt(std::string_view text, std::size_t at, std::string_view needle, bool fold,
                    std::vector<Reading>& pending) {
  pending.assign(1, Reading{at, 0});
  while (!pending.empty()) {
    auto [t, k] = pending.back();
    pending.pop_back();
    for (;;) {
      if (k == needle.size()) return t;
      if (t >= text.size()) break;
      const char want = needle[k];
      const char got = text[t];
      if (EscapeAt(text, t)) {
        const auto byte = static_cast<char>(HexValue(text[t + 1]) * 16 + HexValue(text[t + 2]));
        const bool decoded = Same(byte, want, fold);
        const bool written = k + 3 <= needle.size() && got == want &&
                             Same(text[t + 1], needle[k + 1], fold) &&
                             Same(text[t + 2], needle[k + 2], fold);
        if (decoded && written) pending.push_back({t + 3, k + 3});
        if (!decoded && !written) break;
        t += 3;
        k += decoded ? 1 : 3;
        continue;
      }
      if (Same(got, want, fold) || (got == '+' && want == ' ')) {
        ++t;
        ++k;
        continue;
      }
      break;
    }
  }
  return std::string_view::npos;
}

// The needle as written at `at`, which may lie inside an escape: the text read as it stands.
bool WrittenAt(std::string_view text, std::size_t at, std::string_view needle, bool fold) {
  if (text.size() - at < needle.size()) return false;
  for (std::size_t k = 0; k < needle.size(); ++k) {
    if (!Same(text[at + k], needle[k], fold)) return false;
  }
  return true;
}

bool CanStart(char got, char want, bool fold) {
  return got == '%' || (got == '+' && want == ' ') || Same(got, want, fold);
}

// Where an address can end: the end of the text, the next query part, the query after a path,
// a fragment, or a byte an address never holds as it is (the text around a quoted address).
bool AddressEndsAt(std::string_view text, std::size_t at) {
  if (at >= text.size()) return true;
  const auto c = static_cast<unsigned char>(text[at]);
  if (c <= 0x20 || c >= 0x7f) return true;
  if (std::string_view("&?#\"<>\\^`{|}").find(text[at]) != std::string_view::npos) return true;
  return text[at] == ':' && (at + 1 == text.size() || text[at + 1] == ' ');
}

// Where a component of an address starts.
bool ComponentStartsAt(std::string_view text, std::size_t at) {
  return at > 0 && std::string_view("=/?&").find(text[at - 1]) != std::string_view::npos;
}

std::vector<Needle> NeedlesOf(const std::vector<std::string>& secrets, bool cut) {
  std::vector<Needle> needles;
  for (const auto& secret : secrets) {
    if (secret.empty()) continue;
    needles.push_back({secret, false});
    if (!cut) continue;
    const auto hash = secret.find('#');
    if (hash == std::string::npos) continue;
    const std::string_view before = std::string_view(secret).substr(0, hash);
    if (base::utf8::Count(before) >= kMinSecretLength) needles.push_back({before, true});
  }
  std::stable_sort(needles.begin(), needles.end(),
                   [](const Needle& a, const Needle& b) { return a.text.size() > b.text.size(); });
  return needles;
}

}  // namespace

std::vector<SecretSpan> FindSecrets(std::string_view text, const std::vector<std::string>& secrets,
                                    SecretSearch search) {
  std::vector<SecretSpan> spans;
  if (text.empty()) return spans;
  std::vector<bool> taken;
  std::vector<Reading> pending;
  const bool whole_component = search.quoted && !search.address;
  for (const Needle& needle : NeedlesOf(secrets, search.address || search.quoted)) {
    const char first = needle.text.front();
    // Where the next piece of the text's reading (an escape or a byte) begins.
    std::size_t piece = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      while (piece < i) piece += EscapeAt(text, piece) ? 3 : 1;
      if (!CanStart(text[i], first, search.fold_case)) continue;
      if (!taken.empty() && taken[i]) continue;
      std::size_t end = std::string_view::npos;
      if (piece == i) {
        end = MatchAt(text, i, needle.text, search.fold_case, pending);
      } else if (WrittenAt(text, i, needle.text, search.fold_case)) {
        end = i + needle.text.size();
      }
      if (end == std::string_view::npos) continue;
      if (needle.at_address_end &&
          (!AddressEndsAt(text, end) || (whole_component && !ComponentStartsAt(text, i)))) {
        continue;
      }
      if (taken.empty()) taken.assign(text.size(), false);
      if (std::any_of(taken.begin() + static_cast<long>(i), taken.begin() + static_cast<long>(end),
                      [](bool b) { return b; })) {
        continue;
      }
      std::fill(taken.begin() + static_cast<long>(i), taken.begin() + static_cast<long>(end), true);
      spans.push_back({i, end});
      i = end - 1;
    }
  }
  std::sort(spans.begin(), spans.end(),
            [](const SecretSpan& a, const SecretSpan& b) { return a.begin < b.begin; });
  return spans;
}

std::string ReplaceSpans(std::string_view text, const std::vector<SecretSpan>& spans) {
  if (spans.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + spans.size() * kMask.size());
  std::size_t copied = 0;
  for (const auto& span : spans) {
    out.append(text.substr(copied, span.begin - copied));
    out.append(kMask);
    copied = span.end;
  }
  out.append(text.substr(copied));
  return out;
}

std::string EscapeUnsendable(std::string_view text, bool path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    bool escape = c <= 0x20 || c >= 0x7f;
    if (path && !escape) {
      escape = std::string_view("\"<>\\^`{|}").find(ch) != std::string_view::npos;
    }
    if (escape) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace dravo::apiclient
