#pragma once

// The text of a number as the source wrote it ("1.50", "1e3", digits past 64 bits): decoded
// documents keep numbers only as binary values.

#include <optional>
#include <string>
#include <string_view>

#include "domain/fieldpath/path.h"

namespace dravo::fieldpath {

// The number token at `path` in the JSON text `json`, or nothing when the path does not lead to
// a number. The text is read to the grammar as far as the path needs (what follows the first
// value is not read, as captures decode that value alone). Members match exactly, the last of
// equal names winning, as in decoded documents; "~" steps read the JSON held in a string.
std::optional<std::string> NumberText(std::string_view json, const Path& path);

}  // namespace dravo::fieldpath
