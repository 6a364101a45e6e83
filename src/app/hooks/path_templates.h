#pragma once

// Back-fill of endpoint templates of exchanges saved before the database kept them (naming.cpp).

#include <memory>

#include "base/context.h"
#include "platform/logging/logging.h"

namespace dravo::sqlite {
class ExchangeRepository;
}

namespace dravo::app {

class PathTemplateBackfill {
 public:
  virtual ~PathTemplateBackfill() = default;
  virtual void Run(const base::Context& ctx) = 0;
};

// `store` may be null (a workspace without a database).
std::unique_ptr<PathTemplateBackfill> NewPathTemplateBackfill(logging::Logger logger,
                                                              sqlite::ExchangeRepository* store);

}  // namespace dravo::app
