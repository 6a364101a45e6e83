#include "platform/storage/vault/legacy.h"

#include "platform/storage/vault/files.h"
#include "platform/storage/vault/layout.h"

namespace dravo::vault {

ReadResult<LocalState> ReadLegacyLocalState(std::string_view folder) {
  LocalState state;
  auto r = ReadJSON(Layout(folder).LocalState(), state);
  if (!r) {
    if (l10n::IsNotExist(r.error())) return {LocalState{}, std::nullopt, {}};
    return {std::move(state), r.error(), {}};
  }
  return {std::move(state), std::nullopt, {}};
}

ReadResult<mocks::Breakpoints> ReadLegacyBreakpoints(std::string_view folder) {
  return ReadBreakpointsFile(Layout(folder).Breakpoints());
}

}  // namespace dravo::vault
