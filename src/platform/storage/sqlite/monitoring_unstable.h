#pragma once

// The stored form of an instability window's server shares: a JSON array of {"s","c","f"}, or
// the empty text for none.

#include <string>
#include <string_view>
#include <vector>

#include "domain/uptime/instability.h"

namespace dravo::sqlite {

std::string EncodeServers(const std::vector<uptime::ServerShare>& shares);
// No shares for the empty text and for text that is not such an array.
std::vector<uptime::ServerShare> DecodeServers(std::string_view text);

}  // namespace dravo::sqlite
