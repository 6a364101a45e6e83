#pragma once

// Identifiers of new monitors. One minted here lies in no file until a store creates that
// monitor's file, so a store whose ledger is complete may take a miss of it without a scan; an
// identifier from anywhere else may sit in a file added by hand that was not reported yet.

#include "domain/uptime/monitor.h"

namespace dravo::vault {

// A new random UUID in its canonical text form.
uptime::MonitorID MintMonitorID();
// Whether the identifier was minted here and no store has created its file since.
bool MintedUnwritten(const uptime::MonitorID& id);
// A store created the identifier's file.
void MintWritten(const uptime::MonitorID& id);

}  // namespace dravo::vault
