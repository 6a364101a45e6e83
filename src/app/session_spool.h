#pragma once

// Where the proxy writes bodies too large to keep inline: the body-file folder of whatever
// workspace is open at the moment of each call.

#include "platform/capture/spool.h"

namespace dravo::app {

class Runtime;

class SessionSpool final : public capture::Spool {
 public:
  explicit SessionSpool(Runtime& runtime) : runtime_(runtime) {}

  // Fails with kNoWorkspace when no workspace is open.
  l10n::Result<std::unique_ptr<capture::SpoolFile>> Create(std::string_view name) override;
  void Remove(std::string_view name) override;

 private:
  Runtime& runtime_;
};

}  // namespace dravo::app
