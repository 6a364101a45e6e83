#pragma once

// Where the published root stores come from: the Android source host, the Apple support host
// and the open CA bundle host, or one loopback address for tests that stands in for all three.

#include <string>
#include <string_view>

#include "platform/logging/logging.h"

namespace dravo::rootstores {

inline constexpr std::string_view kSourcesVariable = "VARNHOLT_ROOT_SOURCES";

// Base addresses, scheme and authority without a final "/".
struct Sources {
  std::string android;
  std::string apple;
  std::string bundle;
  bool overridden = false;  // all three are the loopback address of the variable
};

// The publishers' hosts.
Sources PublishedSources();

// The published hosts, or the variable's address when it names an http or https loopback base
// (a path after it is refused too). A refused value is logged once and the published hosts are
// used. Read anew at each call, so that tests may point it at their own server.
Sources CurrentSources();

// Where a refused VARNHOLT_ROOT_SOURCES is logged; records are discarded until one is given.
void SetSourcesLogger(logging::Logger logger);

}  // namespace dravo::rootstores
