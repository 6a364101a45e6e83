#pragma once

// Reason phrases of HTTP status codes, as status lines and the exchange views show them.

#include <string>
#include <string_view>

namespace dravo::traffic {

// The standard reason phrase, or "status code N" for a code without one.
std::string ReasonPhrase(int status);
// The standard reason phrase alone; empty for a code without one.
std::string_view StandardReasonPhrase(int status);

}  // namespace dravo::traffic
