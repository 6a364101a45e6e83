#pragma once

// The monitoring history in the workspace database. It comes later; until then there is none.

#include <memory>

#include "l10n/error.h"

namespace dravo::sqlite {
class Database;
}

namespace dravo::app {

class MonitoringStore {
 public:
  virtual ~MonitoringStore() = default;
  // Closes the cached statements; the first close error.
  virtual l10n::Result<void> Close() = 0;
};

}  // namespace dravo::app
