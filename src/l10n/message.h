#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/args.h"

namespace dravo::l10n {

// A parsed message: literal text, arguments, "#" and plural blocks.
struct Message {
  struct Part {
    enum class Kind { kText, kArgument, kNumber, kPlural };
    Kind kind = Kind::kText;
    std::string text;                                   // literal text, or the argument name
    std::map<std::string, Message, std::less<>> forms;  // plural forms; always holds "other"
  };
  std::vector<Part> parts;
};

// Parses one message text; the error reads "position N: ...".
std::expected<Message, std::string> Parse(std::string_view text);

// "one", "few", "many" or "other" for a number in a language ("en" or "ru").
std::string_view PluralCategory(std::string_view lang, const Arg& value);

// Writes a message with its arguments; absent arguments print as {name}.
std::string Render(const Message& message, std::string_view lang, const Args& args);

}  // namespace dravo::l10n
