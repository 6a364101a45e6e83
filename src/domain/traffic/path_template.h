#pragma once

#include <string>
#include <string_view>

namespace dravo::traffic {

// The path (escaped, query and fragment dropped) with every identifier-like segment replaced
// by "{id}"; "/" for an empty path.
std::string PathTemplate(std::string_view path);
// "/" and the template of the path without its leading and trailing slashes, so endpoints
// compare alike however their paths were slashed at the ends.
std::string EndpointTemplate(std::string_view path);

}  // namespace dravo::traffic
