#pragma once

// The base-URL placeholder of mock bodies and headers: absolute URLs of a recorded server become
// "{{baseUrl}}", which a mock server expands to its own scheme and host.

#include <string>
#include <string_view>
#include <vector>

namespace dravo::mocks {

// Replaces absolute URLs of each base ("http(s)://" and the base, then the end or a character
// that cannot continue a host) with "{{baseUrl}}", keeping what followed; JSON-escaped slashes
// match too, and the scheme and host in any letter case.
std::string RewriteBaseURLs(std::string_view text, const std::vector<std::string>& bases);
// Every "{{baseUrl}}" replaced with the base URL.
std::string ExpandBaseURL(std::string_view text, std::string_view base_url);
// Whether the text holds a "{{baseUrl}}" to expand.
bool NamesBaseURL(std::string_view text);

}  // namespace dravo::mocks
