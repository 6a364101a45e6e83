#pragma once

// The stored change list of a check whose response departed from its target's model: a JSON
// array of {"path","kind","was","now"}.

#include <string>
#include <string_view>
#include <vector>

#include "domain/uptime/beat.h"
#include "l10n/error.h"

namespace dravo::sqlite {

// "[]" for an absent list; a failure is "platform.sqlite.error.write-check".
l10n::Result<std::string> EncodeShapePaths(const std::vector<uptime::ShapePath>& paths);
// An empty list for text that does not decode.
std::vector<uptime::ShapePath> DecodeShapePaths(std::string_view text);

}  // namespace dravo::sqlite
