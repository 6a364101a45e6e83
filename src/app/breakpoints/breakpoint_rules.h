#pragma once

// The breakpoint rules of an open workspace, kept in memory and in the machine-local
// breakpoints file.

#include <functional>
#include <memory>
#include <stop_token>  // proxy/options.h uses it without including it
#include <string_view>

#include "domain/mocks/breakpoint.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"
#include "platform/storage/machine/store.h"
#include "proxy/options.h"

namespace dravo::app {

class BreakpointRules {
 public:
  using Change = std::function<l10n::Result<mocks::Breakpoints>(const mocks::Breakpoints&)>;

  virtual ~BreakpointRules() = default;
  // Reads the rules from the machine-local state; a failure is logged and leaves none.
  virtual void Load() = 0;
  // Which stages of a request pause.
  virtual proxy::Holds Stages(std::string_view method, std::string_view host,
                              std::string_view path) = 0;
  virtual mocks::Breakpoints Current() = 0;
  // Applies the change and writes the file; on a failure of either nothing changes.
  virtual l10n::Result<mocks::Breakpoints> Update(const Change& change) = 0;
};

struct BreakpointRulesDeps {
  machine::Workspace local;
  logging::Logger logger;
};

}  // namespace dravo::app
