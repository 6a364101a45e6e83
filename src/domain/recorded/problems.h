#pragma once

#include "domain/recorded/records.h"

namespace dravo::recorded {

Problem NoSteps();
Problem TooManySteps();
Problem TooManyValues();

}  // namespace dravo::recorded
