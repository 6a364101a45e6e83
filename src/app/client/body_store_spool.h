#pragma once

// Bodies that outgrow memory written into one workspace's body-file folder.

#include "platform/capture/spool.h"
#include "platform/storage/bodyfiles/store.h"

namespace dravo::app {

class BodyStoreSpool final : public capture::Spool {
 public:
  explicit BodyStoreSpool(bodyfiles::Store bodies) : bodies_(std::move(bodies)) {}

  l10n::Result<std::unique_ptr<capture::SpoolFile>> Create(std::string_view name) override;
  void Remove(std::string_view name) override { bodies_.Remove(name); }

 private:
  bodyfiles::Store bodies_;
};

}  // namespace dravo::app
