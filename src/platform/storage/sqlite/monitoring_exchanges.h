#pragma once

// The exchanges monitoring recorded (origin "uptime") as the history releases them: their rows,
// search and place entries and messages go inside the caller's transaction; the names of their
// body files come back to be removed once it committed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/error.h"

namespace dravo::sqlite {

class Connection;
class Transaction;

// The estimated bytes of one exchange row of the exchanges table.
inline constexpr std::string_view kExchangeBytesSQL =
    "320 + length(request_headers) + length(response_headers) + coalesce(length(request_body), "
    "0) + coalesce(length(response_body), 0)";

// Deletes those of the exchanges that monitoring recorded, 500 a statement; gives their body
// files. Identifiers of other origins are left alone.
l10n::Result<std::vector<std::string>> DeleteMonitorExchanges(Transaction& tx,
                                                              const std::vector<std::string>& ids);

// The estimated bytes of those of the exchanges that monitoring recorded.
l10n::Result<std::int64_t> MonitorExchangeBytes(Connection& connection,
                                                const std::vector<std::string>& ids);

}  // namespace dravo::sqlite
