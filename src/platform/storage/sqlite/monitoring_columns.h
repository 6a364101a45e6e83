#pragma once

// The columns every read of stored checks selects, in the order the row decoder reads them.

#include <string_view>

#include "base/context.h"
#include "domain/uptime/beat.h"
#include "platform/storage/sqlite/monitoring_dictionary.h"
#include "platform/storage/sqlite/statement.h"

namespace dravo::sqlite {

inline constexpr std::string_view kCheckColumns =
    "monitor, at, status, code, total, dns, connect, tls, ttfb, cause, remarks, server, size, "
    "model, manual, keep, dropped, exchange, phrase, text, shape_total, shape_paths, "
    "shape_accepted, chain";
inline constexpr int kCheckColumnCount = 24;

// The beat of a row of kCheckColumns; an empty monitor id when the key is not in the snapshot.
uptime::Beat DecodeCheckRow(const base::Context& ctx, MonitorDictionary& dictionary,
                            const MonitorDictionary::Snapshot& snapshot, const Statement& row);

}  // namespace dravo::sqlite
