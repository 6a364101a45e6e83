#pragma once

// Placeholders in request texts and variable values: "{{", optional white space, an optional
// "%", a name of ASCII letters, digits, "_", ".", "$" or "-", optional white space, "}}".
// "{{%name}}" stands for the value percent-encoded; names beginning with "$" are dynamic values.

#include <functional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace dravo::apiclient {

// The pattern; group 1 is the optional "%", group 2 the name.
const re2::RE2& PlaceholderPattern();

struct Placeholder {
  std::string_view text;  // the whole match
  bool encoded = false;   // written with "%"
  std::string_view name;
};

// Calls `visit` for every placeholder from left to right, without overlaps, with the text
// before it; returns the text after the last one.
std::string_view ForEachPlaceholder(
    std::string_view text,
    const std::function<void(std::string_view before, const Placeholder&)>& visit);

}  // namespace dravo::apiclient
