#pragma once

// Query strings and percent-encoding.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/apiclient/request.h"

namespace dravo::apiclient {

// The pairs of a raw query: split at "&" (empty pieces skipped), each at its first "=", key and
// value decoded as query components ("+" a space, "%XX" a byte). A part with a bad escape is
// kept as written. Every pair is enabled.
std::vector<KeyValue> QueryPairs(std::string_view raw);

// Byte by byte: ASCII letters, digits and -_.!~*'() kept, everything else "%XX" (upper case);
// a space is "%20".
std::string EscapeQueryComponent(std::string_view text);

// Form encoding (application/x-www-form-urlencoded): ASCII letters, digits and -_.~ kept, a
// space "+", everything else "%XX" (upper case).
std::string EscapeFormComponent(std::string_view text);

// The text encoded around its placeholders, each written back as "{{%name}}", so that their
// values are encoded when they are substituted.
std::string EscapeQueryTemplate(std::string_view text);

// Query-component decoding; nothing when an escape is malformed.
std::optional<std::string> UnescapeQueryComponent(std::string_view text);

}  // namespace dravo::apiclient
