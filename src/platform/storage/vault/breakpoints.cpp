#include "platform/storage/vault/breakpoints.h"

#include "l10n/lang.h"
#include "platform/storage/vault/files.h"

namespace dravo::vault {

ReadResult<mocks::Breakpoints> ReadBreakpointsFile(const std::filesystem::path& path) {
  mocks::Breakpoints file;
  if (auto r = ReadJSON(path, file); !r) return {mocks::Breakpoints{}, r.error(), {}};
  ReadResult<mocks::Breakpoints> out{mocks::Breakpoints{file.enabled, {}}, std::nullopt, {}};
  for (std::size_t i = 0; i < file.rules.size(); ++i) {
    mocks::Breakpoint normal = file.rules[i].Normalize();
    std::string reason;
    if (normal.id.empty()) {
      reason = l10n::T("platform.vault.problem.breakpoint-no-id");
    } else if (auto valid = normal.Validate(); !valid) {
      reason = valid.error().Message();
    } else {
      out.value.rules.push_back(std::move(normal));
      continue;
    }
    out.problems.push_back(ProblemAt(
        path, l10n::T("platform.vault.problem.breakpoint-rule-skipped",
                      {{"number", static_cast<std::int64_t>(i + 1)}, {"reason", reason}})));
  }
  return out;
}

}  // namespace dravo::vault
