#pragma once

// The version of the running operating system, as usage statistics report it.

#include <string>
#include <string_view>

namespace dravo::osversion {

// "major.minor.build" of the running system; empty when it cannot be told.
std::string Current();

// The three leading numbers of a kernel release ("6.1.0-18-amd64" gives "6.1.0"); missing
// numbers count 0, and a release that does not begin with a number or begins with 0 gives "".
std::string FromRelease(std::string_view release);

}  // namespace dravo::osversion
