#pragma once

// Decoding of import documents: JSON when the text begins with "{" or "[", YAML otherwise, into
// one tree of generic values (value.h). Bounded on any input: at most kMaxInput bytes, values at
// most kMaxDepth levels below the top, at most kMaxNodes values (for YAML counted with every use
// of an alias, so nested aliases cannot blow up). Failures wrap the fixed errors of errors.h.

#include <string_view>

#include "domain/apiclient/importing/value.h"
#include "l10n/error.h"

namespace dravo::importing {

// The size check, the UTF-8 byte-order mark dropped, white space trimmed and the reader chosen.
l10n::Result<Value> Decode(std::string_view input);

// The input without an oversize check: the byte-order mark dropped and white space trimmed.
std::string_view TrimInput(std::string_view input);

// The readers on trimmed text, for tests and callers that know the syntax.
l10n::Result<Value> DecodeJSON(std::string_view text);
l10n::Result<Value> DecodeYAML(std::string_view text);

}  // namespace dravo::importing
