#include "desktop/run/guarded.h"

#include <execinfo.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "app/crashes.h"
#include "app/shared/product.h"
#include "domain/uptime/errors.h"

namespace dravo::desktop {
namespace {

// The stack of this thread, one frame a line. The thrower's frames are gone by the time the
// throw is caught; the call's path from the bridge to the method remains.
std::string Stack() {
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  char** names = ::backtrace_symbols(frames, count);
  if (names == nullptr) return {};
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += names[i];
    out += '\n';
  }
  std::free(names);
  return out;
}

// A condition of the user rather than a fault of the program: an error the front end knows by
// its code (an edit that met a newer version, an item gone meanwhile), or a monitor that is no
// longer there.
bool UserCondition(const l10n::Error& error) {
  return !app::ErrorCode(&error).empty() || error.Is(uptime::kNotFound);
}

}  // namespace

bridge::Handler Guarded(api::Handler handler, logging::Logger logger, app::Crashes* crashes,
                        std::string location) {
  return [handler = std::move(handler), logger = std::move(logger), crashes,
          location = std::move(location)](const base::Context& ctx,
                                          std::string_view args) -> l10n::Result<std::string> {
    try {
      auto result = handler(ctx, args);
      if (!result && UserCondition(result.error())) {
        // The page tells the user; nothing went wrong in the program.
        logger.Info("call refused", {{"error", result.error()}});
      } else if (!result) {
        logger.Error("application error", {{"error", result.error()}});
      }
      return result;
    } catch (const std::exception& e) {
      logger.Error("recovered from panic", {{"error", e.what()}, {"stack", Stack()}});
      if (crashes != nullptr) crashes->ReportPanic(location);
      throw;
    } catch (...) {
      logger.Error("recovered from panic", {{"error", "unknown failure"}, {"stack", Stack()}});
      if (crashes != nullptr) crashes->ReportPanic(location);
      throw;
    }
  };
}

}  // namespace dravo::desktop
