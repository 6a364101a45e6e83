#pragma once

#include <string_view>

namespace dravo::certreport {

// The address when it is a plain web or mail address (http, https, mailto), otherwise the inert
// "#": a report's addresses come from files and servers.
std::string_view SafeLink(std::string_view url);

}  // namespace dravo::certreport
