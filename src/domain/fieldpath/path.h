#pragma once

// The notation that points at a value inside a JSON document, such as $.data.items[0].status.
// A "~" step enters the JSON held in a string value. The same notation, with "[]" for any item
// and "{key}" for any identifier-like key, names generalised fields (Member, Child, Item,
// Embedded); those texts are not read back by Parse.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "l10n/error.h"

namespace dravo::fieldpath {

// One step: a member (both flags false), an item (`array`) or embedded JSON (`embedded`).
struct Step {
  std::string key;
  std::int64_t index = 0;
  bool array = false;
  bool embedded = false;

  static Step Named(std::string key) { return {std::move(key), 0, false, false}; }
  static Step At(std::int64_t index) { return {{}, index, true, false}; }
  static Step Enter() { return {{}, 0, false, true}; }

  friend bool operator==(const Step&, const Step&) = default;
};

// The empty path addresses the value itself.
using Path = std::vector<Step>;

// Every syntax error of a path.
extern const l10n::Error kInvalid;

l10n::Result<Path> Parse(std::string_view text);
// The printed form; "$" is never printed.
std::string String(const Path& path);
bool CrossesEmbedded(const Path& path);

// A member name written so that it parses back to itself.
std::string Escape(std::string_view name);

// Whether a path ends in a "~" that no backslash escapes.
bool EndsWithUnescapedTilde(std::string_view path);
// A step appended to a path: directly after the root or an unescaped "~", else after a ".".
std::string Join(std::string_view path, std::string_view step);

// Generalised field texts.
std::string Member(std::string_view path, std::string_view name);
// "{key}" for an identifier-like key, otherwise Member.
std::string Child(std::string_view path, std::string_view key);
std::string Item(std::string_view path);
std::string Embedded(std::string_view path);

}  // namespace dravo::fieldpath
