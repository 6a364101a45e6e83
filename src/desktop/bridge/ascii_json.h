#pragma once

// The page's messages in ASCII alone. The browser keeps a message of ASCII characters one byte a
// character and parses it at that width; one character past ASCII anywhere (a stand's "·", a
// Cyrillic name) makes it decode and parse the whole message at two bytes a character, which
// for the megabytes of an insight of thousands of targets is most of the page's work.

#include <string>

namespace dravo::bridge {

// The JSON text with every character past ASCII, all of them inside its strings, written as a
// \u escape (a surrogate pair past U+FFFF); an invalid byte as \ufffd.
std::string AsciiJson(std::string text);

}  // namespace dravo::bridge
