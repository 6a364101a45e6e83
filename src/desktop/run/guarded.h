#pragma once

// Service methods as the bridge runs them: what goes wrong in a call is logged before the bridge
// answers the front end with it.

#include <string>

#include "api/methods.h"
#include "desktop/bridge/binding.h"
#include "platform/logging/logging.h"

namespace dravo::app {
class Crashes;
}

namespace dravo::desktop {

// A call that fails is logged as "application error" with the error, at error level, unless it
// met a condition of the user (an error the front end knows by its code, a monitor no longer
// there): then as "call refused", at info level. One that throws as "recovered from panic" with
// the failure and the stack of the calling thread, is reported to `crashes` (when given) as a
// "core-panic" at `location`, and the throw goes on to the bridge, which answers with the
// failure's text. By the time the throw is caught the thrower's stack is unwound, so the method
// that failed ("api/<service>.<method>") is the code location.
bridge::Handler Guarded(api::Handler handler, logging::Logger logger,
                        app::Crashes* crashes = nullptr, std::string location = {});

}  // namespace dravo::desktop
