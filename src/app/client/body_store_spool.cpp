#include "app/client/body_store_spool.h"

namespace dravo::app {
namespace {

class BodyFile final : public capture::SpoolFile {
 public:
  explicit BodyFile(bodyfiles::Writer writer) : writer_(std::move(writer)) {}
  l10n::Result<void> Write(std::string_view bytes) override { return writer_.Write(bytes); }
  l10n::Result<void> Close() override { return writer_.Close(); }

 private:
  bodyfiles::Writer writer_;
};

}  // namespace

l10n::Result<std::unique_ptr<capture::SpoolFile>> BodyStoreSpool::Create(std::string_view name) {
  auto writer = bodies_.Create(name);
  if (!writer) return std::unexpected(writer.error());
  return std::make_unique<BodyFile>(std::move(*writer));
}

}  // namespace dravo::app
