#pragma once

// One GET over libcurl for the feed and the downloads; the body goes to a sink as it arrives.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "l10n/error.h"

namespace dravo::updater::detail {

struct Answer {
  long status = 0;
  std::string status_line;  // "416 Range Not Satisfiable"
  bool stopped = false;     // the sink asked to stop
};

// The sink sees the answer's status with each piece of the body; false stops the transfer.
using Sink = std::function<bool(long status, std::string_view data)>;

// A transport failure is the library's text alone. Redirects are followed to HTTPS addresses
// only. A zero timeout means none.
l10n::Result<Answer> Get(const base::Context& ctx, const std::string& url,
                         const std::vector<std::string>& headers, const Sink& sink,
                         std::chrono::milliseconds timeout);

}  // namespace dravo::updater::detail
