#pragma once

// The archive import of the open workspace goes through its four stores.

#include "platform/storage/archive/import_plan.h"

namespace dravo::app {

class MonitoringWorkspace;

archive::Importer ArchiveImporterOf(const MonitoringWorkspace& workspace);

}  // namespace dravo::app
