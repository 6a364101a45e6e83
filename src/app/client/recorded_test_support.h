#pragma once

// The recorded traffic of a test workspace: its exchange store and body files, not owned.

#include <memory>

#include "app/traffic/bodies.h"
#include "app/traffic/recorded_traffic.h"
#include "domain/traffic/repository.h"
#include "platform/storage/bodyfiles/store.h"

namespace dravo::app {

class StoreTraffic final : public RecordedTraffic {
 public:
  StoreTraffic(traffic::Repository& exchanges, const bodyfiles::Store& bodies)
      : exchanges_(&exchanges, [](traffic::Repository*) {}), bodies_(bodies) {}

  const std::shared_ptr<traffic::Repository>& Exchanges() const override { return exchanges_; }
  const bodyfiles::Store& Bodies() const override { return bodies_; }
  l10n::Result<std::unique_ptr<BodyStream>> OpenBody(const BodySource& source) const override {
    return app::OpenBody(bodies_, source);
  }

 private:
  std::shared_ptr<traffic::Repository> exchanges_;
  const bodyfiles::Store& bodies_;
};

}  // namespace dravo::app
