#pragma once

// What a subsystem reads of a workspace's recorded traffic: the exchange store and the bodies.
// The storage core implements it; the rooms that draw mocks and servers from traffic are given it.

#include <memory>

#include "app/traffic/bodies.h"
#include "domain/traffic/repository.h"
#include "l10n/error.h"
#include "platform/storage/bodyfiles/store.h"

namespace dravo::app {

class RecordedTraffic {
 public:
  virtual ~RecordedTraffic() = default;

  // The exchange store; null in a bare core made without one.
  virtual const std::shared_ptr<traffic::Repository>& Exchanges() const = 0;
  virtual const bodyfiles::Store& Bodies() const = 0;
  // Opens a body as a stream of its bytes; a body file is decoded by its recorded encoding.
  virtual l10n::Result<std::unique_ptr<BodyStream>> OpenBody(const BodySource& source) const = 0;
};

}  // namespace dravo::app
