#pragma once

// The desktop program's start-up and shutdown: the single instance, the core, the front-end
// services bound to the bridge, the window shell and its loop, and the way out in reverse.

#include <span>

#include "base/context.h"
#include "base/embedded.h"
#include "l10n/error.h"

namespace dravo::desktop {

// How long a start after an update waits for the version that started it to exit.
inline constexpr int kWaitForPreviousSeconds = 30;

// Runs the program until the user quits. `assets` are the front end's files below its root
// ("index.html" is the page); `development` also logs to the console; a positive
// `previous_pid` is the process that started this one after an update. Returns no error after
// a normal quit and when another instance was already running (it has been woken).
l10n::Result<void> Run(const base::Context& ctx, std::span<const base::EmbeddedFile> assets,
                       bool development, int previous_pid);

}  // namespace dravo::desktop
