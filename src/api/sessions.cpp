/*
 * Forwards every session lookup to the runtime and caches nothing.
 */
#include "api/sessions.h"

#include "app/runtime.h"

namespace dravo::api {

l10n::Result<std::shared_ptr<app::Session>> RuntimeSessions::Session() const {
  return runtime_->Session();
}

}  // namespace dravo::api
