#pragma once

// Recorded exchanges as tests build them.

#include <string>

#include "domain/traffic/exchange.h"

namespace dravo::testing {

// A completed GET through the proxy to http://<host><path>, started now; with a response of
// `status` unless it is 0.
traffic::Exchange CompletedExchange(std::string id, std::string host = "example.test",
                                    std::string path = "/", int status = 0);

}  // namespace dravo::testing
