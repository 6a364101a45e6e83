#include "platform/storage/vault/breakpoints.h"

#include "platform/storage/vault/files.h"

namespace dravo::vault {

ReadResult<mocks::Breakpoints> ReadBreakpointsFile(const std::filesystem::path& path) {
  mocks::Breakpoints file;
  if (auto r = ReadJSON(path, file); !r) return {mocks::Breakpoints{}, r.error()};
  mocks::Breakpoints kept{file.enabled, {}};
  for (const auto& rule : file.rules) {
    mocks::Breakpoint normal = rule.Normalize();
    if (normal.id.empty() || !normal.Validate()) continue;
    kept.rules.push_back(std::move(normal));
  }
  return {std::move(kept), std::nullopt};
}

}  // namespace dravo::vault
