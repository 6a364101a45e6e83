#pragma once

// The change list a beat carries: how many fields changed and the first few of them.

#include <vector>

#include "domain/contract/compare.h"
#include "domain/uptime/beat.h"

namespace dravo::app {

uptime::BeatShape BeatShapeOf(const std::vector<contract::Change>& changes);

}  // namespace dravo::app
