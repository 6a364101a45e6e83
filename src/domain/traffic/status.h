#pragma once

// Reason phrases of HTTP status codes, as status lines and the exchange views show them.

#include <string>

namespace dravo::traffic {

// The standard reason phrase, or "status code N" for a code without one.
std::string ReasonPhrase(int status);

}  // namespace dravo::traffic
