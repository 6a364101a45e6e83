#pragma once

// Reason phrases of HTTP status codes, as status lines and the exchange views show them.

#include <string>
#include <string_view>

namespace dravo::traffic {

// The standard reason phrase, or "status code N" for a code without one.
std::string ReasonPhrase(int status);
// The standard reason phrase alone, as the views and chaos replies show it (also for 418 and 425,
// which status lines leave out); empty for a code without one.
std::string_view StandardReasonPhrase(int status);
// The same for the codes of the registry only: empty also for 444, 499 and 599, which some
// servers use on their own. Chaos replies and exported documents name these.
std::string_view RegisteredReasonPhrase(int status);

}  // namespace dravo::traffic
