#pragma once

// How a change of workspace files reaches the monitors: the schedule reloads and the monitor
// store's ledger stops vouching for misses only when the change may hold files the store did not
// write itself.

#include "platform/storage/vault/monitor_store.h"
#include "platform/watch/change.h"

namespace dravo::app {

// Whether a change of workspace files may have changed monitors or their folders' stands.
bool TouchesMonitors(const watch::Change& change);
// Whether every changed monitor file is as the store last wrote or removed it.
bool OnlyWritten(const watch::Change& change, vault::Monitors& store);
// The change without the monitor files that are as the store last wrote or removed them: what
// the program did itself is no news to the page that asked for it.
watch::Change WithoutWritten(const watch::Change& change, vault::Monitors& store);

}  // namespace dravo::app
