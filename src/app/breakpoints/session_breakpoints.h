#pragma once

// The open workspace's breakpoint rules. Every proxied request asks for its stages, so readers
// take a published snapshot and never wait for an edit, whose file write may take a while.

#include <memory>
#include <mutex>

#include "app/breakpoints/breakpoint_rules.h"

namespace dravo::app {

class SessionBreakpoints final : public BreakpointRules {
 public:
  SessionBreakpoints(machine::Workspace local, logging::Logger logger);

  void Load() override;
  proxy::Holds Stages(std::string_view method, std::string_view host,
                      std::string_view path) override;
  mocks::Breakpoints Current() override;
  l10n::Result<mocks::Breakpoints> Update(const Change& change) override;

 private:
  std::shared_ptr<const mocks::Breakpoints> Snapshot() const;
  void Publish(mocks::Breakpoints list);

  machine::Workspace local_;
  logging::Logger logger_;
  std::mutex editing_;               // one edit (with its file write) at a time
  mutable std::mutex published_mu_;  // only for swapping the pointer
  std::shared_ptr<const mocks::Breakpoints> published_;
};

}  // namespace dravo::app
