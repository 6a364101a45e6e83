#pragma once

// Back-fill of the marks of JSON inside string fields for exchanges recorded before the analysis
// looked for them, or that the analysis skipped.

#include <cstdint>
#include <memory>
#include <vector>

#include "app/hooks/contracts.h"
#include "base/context.h"
#include "platform/logging/logging.h"

namespace dravo::sqlite {
class ExchangeRepository;
}

namespace dravo::app {

// The stored responses still to examine, and their marks.
class EmbeddedJSONBacklog {
 public:
  virtual ~EmbeddedJSONBacklog() = default;
  // Newest first, numbered below `before`, at most `limit`.
  virtual l10n::Result<std::vector<traffic::Detail>> Backlog(const base::Context& ctx,
                                                             std::int64_t before, int limit) = 0;
  virtual l10n::Result<void> Mark(const base::Context& ctx,
                                  const std::vector<traffic::EmbeddedJSONMark>& marks) = 0;
};

class EmbeddedJSONBackfill {
 public:
  virtual ~EmbeddedJSONBackfill() = default;
  // Works through the back-log while the analyzer is idle, until the context ends.
  virtual void Follow(const base::Context& ctx) = 0;
};

std::unique_ptr<EmbeddedJSONBackfill> NewEmbeddedJSONBackfill(ContractAnalyzer& analyzer,
                                                              sqlite::ExchangeRepository* store,
                                                              logging::Logger logger);
std::unique_ptr<EmbeddedJSONBackfill> NewEmbeddedJSONBackfill(
    ContractAnalyzer& analyzer, std::shared_ptr<EmbeddedJSONBacklog> backlog,
    logging::Logger logger);

}  // namespace dravo::app
