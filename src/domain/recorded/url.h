#pragma once

// Reading recorded URLs as text: the recorded form is kept byte for byte, so nothing here
// normalises or escapes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/apiclient/request.h"

namespace dravo::recorded {

struct SplitURL {
  std::string origin;  // scheme "://" authority; empty without "://"
  std::string path;
};

SplitURL SplitURLOf(std::string_view url);
// The authority of the origin, lower-cased, port included.
std::string HostOf(std::string_view url);
// One leading "/" dropped, then split at every "/"; empty segments count.
std::vector<std::string> PathSegments(std::string_view path);
// Path-segment percent-decoding; nothing when an escape is malformed.
std::optional<std::string> UnescapeSegment(std::string_view segment);
// The URL and the sent query pairs, as stored.
std::string FullURL(const apiclient::Request& request);

}  // namespace dravo::recorded
