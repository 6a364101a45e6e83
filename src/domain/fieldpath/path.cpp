/*
 * Turns path text into steps and back, and builds the texts of generalised fields. Parse moves one
 * position through the text; ReadMember and ReadItem advance it and append a step, and a failure
 * in either becomes kInvalid. String writes steps in the same notation and leaves the quoting of
 * names to Escape. Member, Child, Item and Embedded work on text alone and append to a path that
 * is already escaped.
 */
#include "domain/fieldpath/path.h"

#include <charconv>

#include "domain/identifier/identifier.h"

namespace dravo::fieldpath {

const l10n::Error kInvalid = l10n::Error::Sentinel("domain.fieldpath.error.invalid");

namespace {

// A fixed set does not depend on the locale and takes bytes above 127, for which std::isspace is
// undefined when char is signed.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A member runs to the next unescaped ".", "[" or "~"; a backslash keeps the next character.
bool ReadMember(std::string_view s, std::size_t& pos, Path& out) {
  std::size_t start = pos;
  std::string name;
  while (pos < s.size()) {
    char c = s[pos];
    if (c == '.' || c == '[' || c == '~') break;
    if (c == '\\') {
      // A backslash at the very end has no character to keep.
      if (pos + 1 == s.size()) return false;
      name += s[pos + 1];
      pos += 2;
      continue;
    }
    name += c;
    ++pos;
  }
  // Nothing was consumed, as after the dot in "a." or between those in "a..b"; an empty key has to
  // be written as two quotes.
  if (pos == start) return false;
  // The raw text is compared, not the unescaped name: two bare quotes mean the empty key, while
  // \"\" stays a key made of two quotes.
  if (s.substr(start, pos - start) == "\"\"") name.clear();
  out.push_back(Step::Named(std::move(name)));
  return true;
}

// "[N]" with N plain decimal digits: no sign, no blanks.
bool ReadItem(std::string_view s, std::size_t& pos, Path& out) {
  std::size_t close = s.find(']', pos);
  if (close == std::string_view::npos) return false;
  std::string_view digits = s.substr(pos + 1, close - pos - 1);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  std::int64_t index = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  // After the digit check only the range can fail, when the number exceeds 64 signed bits. Leading
  // zeros pass, so "[01]" gives 1.
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  out.push_back(Step::At(index));
  pos = close + 1;
  return true;
}

}  // namespace

l10n::Result<Path> Parse(std::string_view text) {
  std::string_view s = Trim(text);
  // "$" marks the root only when a step or the end follows; keys such as "$ref" or "$type" are
  // members, so that the printed path of such a key reads back to the same key.
  if (s.starts_with('$') && (s.size() == 1 || s[1] == '.' || s[1] == '[' || s[1] == '~')) {
    s.remove_prefix(1);
  }
  // Just one leading dot is dropped: "..a" becomes ".a", and ReadMember then refuses the empty
  // first name.
  if (s.starts_with('.')) s.remove_prefix(1);
  Path path;
  if (s.empty()) return path;
  auto invalid = [] { return std::unexpected(kInvalid); };
  std::size_t pos = 0;
  if (s[0] != '[' && s[0] != '~' && !ReadMember(s, pos, path)) return invalid();
  while (pos < s.size()) {
    // ReadMember stops only at one of these three characters or at the end, so the default case is
    // met after a "]", as in "a[1]b".
    switch (s[pos]) {
      case '.':
        ++pos;
        if (!ReadMember(s, pos, path)) return invalid();
        break;
      case '[':
        if (!ReadItem(s, pos, path)) return invalid();
        break;
      case '~':
        path.push_back(Step::Enter());
        ++pos;
        // A member follows "~" without a dot, so "a~b" is read here and "a~.b" is refused.
        if (pos < s.size() && s[pos] != '[' && s[pos] != '~') {
          if (s[pos] == '.' || !ReadMember(s, pos, path)) return invalid();
        }
        break;
      default:
        return invalid();
    }
  }
  return path;
}

std::string String(const Path& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const Step& step = path[i];
    if (step.embedded) {
      out += '~';
    } else if (step.array) {
      out += '[';
      out += std::to_string(step.index);
      out += ']';
    } else {
      if (i > 0 && !path[i - 1].embedded) out += '.';
      out += Escape(step.key);
    }
  }
  return out;
}

bool CrossesEmbedded(const Path& path) {
  for (const Step& step : path) {
    if (step.embedded) return true;
  }
  return false;
}

std::string Escape(std::string_view name) {
  if (name.empty()) return "\"\"";
  // A lone "$" would read as the root marker.
  if (name == "$") return "\\$";
  // Parse gives braces no meaning; escaping them keeps a real key named {key} apart from the
  // placeholder that Child passes to Join unescaped.
  constexpr std::string_view kSpecial = "\\.[]{}\"~";
  if (name.find_first_of(kSpecial) == std::string_view::npos) return std::string(name);
  std::string out;
  out.reserve(name.size() + 4);
  for (char c : name) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

bool EndsWithUnescapedTilde(std::string_view path) {
  if (path.empty() || path.back() != '~') return false;
  std::size_t slashes = 0;
  // Backslashes pair up, so an even run leaves the "~" bare: a\\~ ends in an embedded step, a\~ in
  // a member name.
  for (std::size_t i = path.size() - 1; i > 0 && path[i - 1] == '\\'; --i) ++slashes;
  return slashes % 2 == 0;
}

std::string Join(std::string_view path, std::string_view step) {
  if (path.empty()) return std::string(step);
  std::string out(path);
  if (!EndsWithUnescapedTilde(path)) out += '.';
  out += step;
  return out;
}

std::string Member(std::string_view path, std::string_view name) {
  return Join(path, Escape(name));
}

std::string Child(std::string_view path, std::string_view key) {
  if (identifier::Is(key)) return Join(path, "{key}");
  return Member(path, key);
}

std::string Item(std::string_view path) { return std::string(path) + "[]"; }

std::string Embedded(std::string_view path) { return std::string(path) + "~"; }

}  // namespace dravo::fieldpath
