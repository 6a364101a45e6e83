#pragma once

// How a front-end service reaches the open workspace: looked up anew on every call, so a call
// made during a workspace switch acts on whichever session is live at that moment.

#include <memory>

#include "l10n/error.h"

namespace dravo::app {
class Runtime;
class Session;
}  // namespace dravo::app

namespace dravo::api {

class Sessions {
 public:
  virtual ~Sessions() = default;
  // The open session, or app::kNoWorkspace.
  virtual l10n::Result<std::shared_ptr<app::Session>> Session() const = 0;
};

// The runtime's open session.
class RuntimeSessions final : public Sessions {
 public:
  explicit RuntimeSessions(const app::Runtime& runtime) : runtime_(&runtime) {}
  l10n::Result<std::shared_ptr<app::Session>> Session() const override;

 private:
  const app::Runtime* runtime_;
};

}  // namespace dravo::api
