#include "platform/osversion/osversion.h"

#include <sys/utsname.h>

#include <charconv>
#include <cstdio>

namespace dravo::osversion {

std::string FromRelease(std::string_view release) {
  long numbers[3] = {0, 0, 0};
  const char* at = release.data();
  const char* end = release.data() + release.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (at == end || *at != '.') break;
      ++at;
    }
    auto [next, ec] = std::from_chars(at, end, numbers[i]);
    if (ec != std::errc() || numbers[i] < 0) {
      if (i == 0) return {};
      numbers[i] = 0;
      break;
    }
    at = next;
  }
  // As on the system this stands in for, a major version of 0 means the call failed.
  if (numbers[0] == 0) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%ld.%ld.%ld", numbers[0], numbers[1], numbers[2]);
  return text;
}

std::string Current() {
  utsname name{};
  if (::uname(&name) != 0) return {};
  return FromRelease(name.release);
}

}  // namespace dravo::osversion
