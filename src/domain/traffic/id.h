#pragma once

#include "domain/traffic/vocabulary.h"

namespace dravo::traffic {

// A new random (version 4) UUID for a new exchange.
ID NewID();

}  // namespace dravo::traffic
