#pragma once

// The alert of a scheduled check whose report is worse than the one it replaces.

#include <optional>

#include "base/context.h"
#include "domain/alert/alert.h"
#include "domain/certcheck/snapshot.h"
#include "domain/workspace/workspace.h"
#include "platform/certcheck/report.h"

namespace dravo::app {

// The set's stored report; none when there is none, it cannot be read or decoded, or another
// report version wrote it.
std::optional<certcheck::Report> PreviousReport(const base::Context& ctx,
                                                certcheck::Snapshots* runs,
                                                const certcheck::SetID& id);

// The "certs.worse" alert with the problems of `current` that `previous` lacked; none when it
// has no new problem.
std::optional<alert::Alert> WorseAlert(const workspace::Workspace& workspace,
                                       const certcheck::Report* previous,
                                       const certcheck::Report& current,
                                       const certcheck::SetID& id);

}  // namespace dravo::app
