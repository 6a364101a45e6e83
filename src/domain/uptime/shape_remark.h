#pragma once

// How a response-model change weighs on the verdict of a check.

#include "domain/uptime/beat.h"
#include "domain/uptime/monitor.h"
#include "domain/uptime/verdict.h"

namespace dravo::uptime {

// A passing check with a changed model gets the "shape" remark; an "up" one of a monitor that
// does not ignore model changes becomes "degraded" with a message naming the first field.
Verdict RemarkShape(const BeatShape& shape, const Monitor& monitor, Verdict verdict);

}  // namespace dravo::uptime
