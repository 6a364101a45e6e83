#pragma once

// The user's preferred interface language as the operating system states it. Reading it comes
// later; until then the preference is unknown (an empty tag).

#include <string>

namespace dravo::app {

std::string PreferredLanguage();

}  // namespace dravo::app
