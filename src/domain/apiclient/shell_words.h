#pragma once

// The small part of POSIX shell quoting that copied curl commands use: blanks between words,
// backslash escapes and line continuations (LF, CRLF or a lone CR), '…', "…" and $'…'. Nothing
// is expanded: "$" and "`" are plain characters.

#include <string>
#include <string_view>
#include <vector>

#include "l10n/error.h"

namespace dravo::apiclient {

// The words of a command line, or kCurlUnbalanced for a quote left open.
l10n::Result<std::vector<std::string>> ShellWords(std::string_view text);

}  // namespace dravo::apiclient
