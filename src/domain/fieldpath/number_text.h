#pragma once

// The text of a number as the source wrote it ("1.50", "1e3", digits past 64 bits): decoded
// documents keep numbers only as binary values.

#include <optional>
#include <string>
#include <string_view>

#include "domain/fieldpath/path.h"

namespace dravo::fieldpath {

// The number token at `path` in the JSON text `json` (a document that decodes), or nothing when
// the path does not lead to a number. Members match exactly, the last of equal names winning,
// as in decoded documents; "~" steps read the JSON held in a string.
std::optional<std::string> NumberText(std::string_view json, const Path& path);

}  // namespace dravo::fieldpath
