#pragma once

// Self-update, built from the runtime's settings, log, folders and running work.

#include <memory>

#include "app/updates/updates.h"

namespace dravo::app {

class Runtime;

using Updates = updates::Updates;

std::unique_ptr<Updates> NewUpdates(Runtime& runtime);

// What this build fixes: mode, default feed, keys and channel. A program built for tests links
// its own definition ahead of the library's.
updates::Build UpdateBuild();

}  // namespace dravo::app
