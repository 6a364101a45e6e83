#pragma once

// The failures of the headless workspace, told apart by the console program's exit codes and the
// control interface's answers through the error chain (Is for the sentinel, Find for the rest).

#include <string>
#include <vector>

#include "l10n/error.h"

namespace dravo::dravomocks {

// The folder is not given, missing, not a folder or holds no workspace.
extern const l10n::Error kWorkspaceNotFound;

struct WorkspaceDamagedError {
  std::string directory;
  l10n::Error err;
};

struct CaseNotFoundError {
  std::string name;
  std::string closest;
  std::vector<std::string> available;
};

struct CaseUnusableError {
  std::string name;
  std::string reason;
  bool ambiguous = false;
};

struct PortBusyError {
  std::string address;  // host:port
  l10n::Error err;
};

l10n::Error WorkspaceNotFound(std::string detail);
l10n::Error WorkspaceDamaged(std::string directory, l10n::Error err);
l10n::Error CaseNotFound(CaseNotFoundError detail);
l10n::Error CaseUnusable(CaseUnusableError detail);
l10n::Error PortBusy(std::string address, l10n::Error err);

// Whether a listen failure means that the address is taken.
bool AddressInUse(const l10n::Error& error);

// A name of more than 60 code points cut to its first 60 and "…".
std::string ShownName(const std::string& name);

}  // namespace dravo::dravomocks
