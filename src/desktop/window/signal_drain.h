#pragma once

// Reading a SignalPipe's descriptor (internal; the window module reads it too, and links none of
// the program's own code).

#include <unistd.h>

#include <cerrno>

namespace dravo::desktop {

// Reads what is pending on the non-blocking descriptor; true when a signal arrived.
inline bool DrainSignals(int fd) {
  bool got = false;
  char buffer[64];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) got = true;
  }
  return got;
}

}  // namespace dravo::desktop
