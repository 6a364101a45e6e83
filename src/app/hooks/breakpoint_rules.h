#pragma once

// The breakpoint rules of an open workspace. Until breakpoints exist no stage ever pauses.

#include <memory>
#include <stop_token>  // proxy/options.h uses it without including it
#include <string_view>

#include "platform/logging/logging.h"
#include "platform/storage/machine/store.h"
#include "proxy/options.h"

namespace dravo::app {

class BreakpointRules {
 public:
  virtual ~BreakpointRules() = default;
  // Reads the rules from the machine-local state; a failure is logged and leaves none.
  virtual void Load() = 0;
  // Which stages of a request pause.
  virtual proxy::Holds Stages(std::string_view method, std::string_view host,
                              std::string_view path) = 0;
};

std::unique_ptr<BreakpointRules> NewBreakpointRules(machine::Workspace local,
                                                    logging::Logger logger);

}  // namespace dravo::app
