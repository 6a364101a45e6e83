#pragma once

// Self-update, built from what the runtime lends it: settings, log, folders and the running work a
// restart would stop.

#include "app/updates/updates.h"

namespace dravo::app {

class Runtime;

using Updates = updates::Updates;

struct UpdatesDeps {
  updates::Deps deps;
};

// What the runtime lends self-update (app/updates_wiring.cpp).
updates::Deps UpdateDepsOf(Runtime& runtime);

// What this build fixes: mode, default feed, keys and channel. A program built for tests links
// its own definition ahead of the library's.
updates::Build UpdateBuild();

}  // namespace dravo::app
