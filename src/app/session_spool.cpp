#include "app/session_spool.h"

#include "app/runtime.h"
#include "app/session.h"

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

l10n::Result<std::unique_ptr<capture::SpoolFile>> SessionSpool::Create(std::string_view name) {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  auto writer = (*session)->Core().Bodies().Create(name);
  if (!writer) return std::unexpected(writer.error());
  return std::make_unique<BodyFile>(std::move(*writer));
}

void SessionSpool::Remove(std::string_view name) {
  if (auto session = runtime_.Session()) (*session)->Core().Bodies().Remove(name);
}

}  // namespace dravo::app
