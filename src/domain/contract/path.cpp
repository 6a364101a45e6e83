/*
 * Takes contract paths apart and puts them together as plain strings, with no parsed form in
 * between. SplitPath scans for the last unescaped step, and Name and Depth build on its result,
 * while Carriers scans for tildes by itself. ChildPath works the other way and has to produce text
 * that SplitPath splits back into the same parent and relation. That holds because a backslash
 * makes the next byte literal in the scans here, and member names are escaped by the rules of
 * fieldpath.
 */
#include "domain/contract/path.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>

#include "domain/fieldpath/path.h"

namespace dravo::contract {
namespace {

// A real key with this spelling gets its braces escaped, so it can't be mistaken for the
// placeholder.
constexpr std::string_view kKeyStep = "{key}";
constexpr std::string_view kEmptyKey = "\"\"";

// The bytes that fieldpath::Escape escapes.
constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> escaped{};
  for (unsigned char c : std::string_view("\\.[]{}\"~")) escaped[c] = true;
  return escaped;
}();

// Whether a member name is written as it is.
bool Unescaped(std::string_view name) {
  for (char c : name) {
    // Without the cast, bytes above 0x7f would give a negative index where char is signed.
    if (kEscaped[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

std::string Joined(std::string_view a, std::string_view b, std::string_view c) {
  const std::size_t size = a.size() + b.size() + c.size();
  std::string out;
  // The size is the one asked for: the library may offer more room than that.
  out.resize_and_overwrite(size, [&](char* at, std::size_t) {
    at = std::copy(a.begin(), a.end(), at);
    at = std::copy(b.begin(), b.end(), at);
    std::copy(c.begin(), c.end(), at);
    return size;
  });
  return out;
}

// The text of a member or key step after its parent.
std::string_view StepText(std::string_view path, std::string_view parent) {
  if (parent.empty()) return path;
  // A tilde joins without a dot: in a~b the parent is "a~" and the step starts at 2, while in a.b
  // it starts at 1 + 1.
  if (fieldpath::EndsWithUnescapedTilde(parent)) return path.substr(parent.size());
  return path.substr(parent.size() + 1);
}

}  // namespace

SplitResult SplitPath(std::string_view path) {
  if (path.empty()) return {};
  std::size_t last = std::string_view::npos;
  char kind = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '\\') {
      // The escaped byte can't be a separator. After a trailing backslash this steps past the end,
      // which just ends the loop.
      ++i;
    } else if (c == '.' || c == '~') {
      last = i;
      kind = c;
    } else if (c == '[') {
      last = i;
      kind = c;
      ++i;
    }
  }
  SplitResult out;
  if (kind == '[') return {std::string(path.substr(0, last)), Relation::kItem};
  // A final tilde is a step of its own: a~ has the parent a.
  if (kind == '~' && last + 1 == path.size()) {
    return {std::string(path.substr(0, last)), Relation::kEmbedded};
  }
  std::string_view step;
  if (kind == '~') {
    // The tilde stays with the parent, so a~b goes to a~, then a, then the root.
    out.parent = std::string(path.substr(0, last + 1));
    step = path.substr(last + 1);
  } else if (kind == '.') {
    out.parent = std::string(path.substr(0, last));
    step = path.substr(last + 1);
  } else {
    step = path;
  }
  // The raw text is compared, before any unescaping, so x.\{key\} is a member and x.{key} is the
  // placeholder.
  out.relation = step == kKeyStep ? Relation::kKey : Relation::kMember;
  return out;
}

std::string ChildPath(std::string_view parent, Relation relation, std::string_view key) {
  std::string_view separator;
  std::string_view step;
  switch (relation) {
    case Relation::kMember:
      // Keys that need no escaping are most of them: their path is written in one piece.
      if (key.empty() || key == "$" || !Unescaped(key)) {
        // The empty key and "$" contain no byte of the table, yet they must take this route too.
        return fieldpath::Member(parent, key);
      }
      step = key;
      break;
    case Relation::kKey:
      step = kKeyStep;
      break;
    case Relation::kItem:
      return Joined(parent, {}, "[]");
    case Relation::kEmbedded:
      return Joined(parent, {}, "~");
    case Relation::kRoot:
      return {};
  }
  // The root and an unescaped final tilde take no dot; a parent such as a\~ ends in an ordinary
  // character and does.
  if (!parent.empty() && !fieldpath::EndsWithUnescapedTilde(parent)) separator = ".";
  return Joined(parent, separator, step);
}

std::string UnescapeKey(std::string_view key) {
  if (key.find('\\') == std::string_view::npos) return std::string(key);
  std::string out;
  out.reserve(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key[i] == '\\' && i + 1 < key.size()) ++i;
    out += key[i];
  }
  return out;
}

std::string Name(std::string_view path) {
  SplitResult split = SplitPath(path);
  switch (split.relation) {
    case Relation::kRoot:
      return {};
    case Relation::kItem:
      return "[]";
    case Relation::kKey:
      return std::string(kKeyStep);
    case Relation::kEmbedded:
      return "~";
    case Relation::kMember:
      break;
  }
  std::string_view step = StepText(path, split.parent);
  if (step == kEmptyKey) return std::string(step);
  return UnescapeKey(step);
}

int Depth(std::string_view path) {
  int depth = 0;
  std::string current(path);
  // Each parent is strictly shorter than its path, so the loop ends at the empty root.
  while (!current.empty()) {
    current = SplitPath(current).parent;
    ++depth;
  }
  return depth;
}

bool Within(std::string_view path, std::string_view prefix) {
  if (prefix.empty()) return !path.empty();
  if (path.size() <= prefix.size() || !path.starts_with(prefix)) return false;
  // After a real tilde the child follows directly. In a\~b the tilde belongs to the name, so the
  // path isn't below a\~.
  if (fieldpath::EndsWithUnescapedTilde(prefix)) return true;
  char next = path[prefix.size()];
  return next == '.' || next == '[' || next == '~';
}

std::vector<std::string> Carriers(std::string_view path) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\\') {
      ++i;
    } else if (path[i] == '~') {
      out.emplace_back(path.substr(0, i));
    }
  }
  return out;
}

std::function<bool(std::string_view)> MarkedPaths(const std::vector<std::string>& paths) {
  // Copies of the returned function share this set, and std::less<> lets it be searched by
  // string_view without building a string.
  auto set = std::make_shared<std::set<std::string, std::less<>>>();
  for (const std::string& path : paths) {
    set->insert(path);
    for (std::string& carrier : Carriers(path)) set->insert(std::move(carrier));
  }
  return [set](std::string_view path) { return set->contains(path); };
}

}  // namespace dravo::contract
