#pragma once

// The proxy's own error answers (internal): status, a plain-text message and a line feed.

#include <string_view>

#include "proxy/net.h"

namespace dravo::proxy {

inline constexpr std::string_view kReplyPrefix = "Varnholt Dravo: ";

Task<void> PlainReply(ResponseWriter& writer, int status, std::string_view message);

}  // namespace dravo::proxy
