/*
 * Turns an error into its JSON for the front end, giving nothing when it has no stable code or
 * when encoding fails.
 */
#include "api/marshal_error.h"

#include "app/shared/product.h"

namespace dravo::api {

std::optional<std::string> MarshalError(const l10n::Error& error) {
  std::string code = app::ErrorCode(&error);
  if (code.empty()) return std::nullopt;
  auto json = base::json::Marshal(ErrorDTO{error.Message(), std::move(code)});
  if (!json) return std::nullopt;
  return *json;
}

}  // namespace dravo::api
