#include "app/session_spool.h"

#include "app/client/body_store_spool.h"
#include "app/runtime.h"
#include "app/session.h"

namespace dravo::app {

l10n::Result<std::unique_ptr<capture::SpoolFile>> SessionSpool::Create(std::string_view name) {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  return BodyStoreSpool((*session)->Core().Bodies()).Create(name);
}

void SessionSpool::Remove(std::string_view name) {
  if (auto session = runtime_.Session()) (*session)->Core().Bodies().Remove(name);
}

}  // namespace dravo::app
