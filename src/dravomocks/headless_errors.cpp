#include "dravomocks/headless_errors.h"

#include <cerrno>

#include "base/utf8.h"
#include "l10n/lang.h"

namespace dravo::dravomocks {
namespace {

constexpr std::size_t kShownName = 60;
constexpr std::size_t kListedCases = 10;

std::string Joined(const std::vector<std::string>& names, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += ShownName(names[i]);
  }
  return out;
}

bool MentionsInUse(const l10n::Error& error) {
  const std::string text = base::utf8::ToLower(error.Message());
  return text.find("address already in use") != std::string::npos ||
         text.find("only one usage of each socket address") != std::string::npos;
}

}  // namespace

const l10n::Error kWorkspaceNotFound =
    l10n::Error::Sentinel("core.headless-errors.workspace-not-found");

std::string ShownName(const std::string& name) {
  if (base::utf8::Count(name) <= kShownName) return name;
  return std::string(base::utf8::Prefix(name, kShownName)) + "…";
}

l10n::Error WorkspaceNotFound(std::string detail) {
  return l10n::Error::Annotated(kWorkspaceNotFound, std::move(detail));
}

l10n::Error WorkspaceDamaged(std::string directory, l10n::Error err) {
  l10n::Error cause = err;
  return l10n::Error::WithDetail<WorkspaceDamagedError>(
      WorkspaceDamagedError{std::move(directory), std::move(err)},
      [](const WorkspaceDamagedError& e) {
        return l10n::T("core.headless-errors.workspace-damaged",
                       {{"directory", e.directory}, {"error", e.err.Message()}});
      },
      &cause);
}

l10n::Error CaseNotFound(CaseNotFoundError detail) {
  return l10n::Error::WithDetail<CaseNotFoundError>(
      std::move(detail), [](const CaseNotFoundError& e) {
        const std::string name = ShownName(e.name);
        if (!e.closest.empty()) {
          return l10n::T("core.headless-errors.case-not-found.closest",
                         {{"name", name}, {"closest", ShownName(e.closest)}});
        }
        if (e.available.empty()) {
          return l10n::T("core.headless-errors.case-not-found.none", {{"name", name}});
        }
        const std::size_t shown = std::min(e.available.size(), kListedCases);
        std::string cases = Joined(e.available, shown);
        if (shown < e.available.size()) {
          cases = l10n::T(
              "core.headless-errors.case-not-found.more",
              {{"cases", cases}, {"count", static_cast<std::int64_t>(e.available.size() - shown)}});
        }
        return l10n::T("core.headless-errors.case-not-found.available",
                       {{"name", name}, {"cases", cases}});
      });
}

l10n::Error CaseUnusable(CaseUnusableError detail) {
  return l10n::Error::WithDetail<CaseUnusableError>(
      std::move(detail), [](const CaseUnusableError& e) {
        return l10n::T("core.headless-errors.case-unusable",
                       {{"name", ShownName(e.name)}, {"reason", e.reason}});
      });
}

l10n::Error PortBusy(std::string address, l10n::Error err) {
  l10n::Error cause = err;
  return l10n::Error::WithDetail<PortBusyError>(
      PortBusyError{std::move(address), std::move(err)},
      [](const PortBusyError& e) {
        return l10n::T("core.headless-errors.port-busy", {{"address", e.address}});
      },
      &cause);
}

bool AddressInUse(const l10n::Error& error) {
  constexpr int kWindowsAddressInUse = 10048;
  const int code = error.Errno();
  if (code == EADDRINUSE || code == kWindowsAddressInUse) return true;
  for (const l10n::Error* e = &error; e != nullptr; e = e->Cause()) {
    if (MentionsInUse(*e)) return true;
  }
  return false;
}

}  // namespace dravo::dravomocks
