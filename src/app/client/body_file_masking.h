#pragma once

// Hiding secrets in the body files of an exchange: streamed in chunks, never read whole, and a
// file is rewritten (through a temporary file beside it) only when a dry run found a secret, so
// that a file without one keeps its modification time. Files of a coding that cannot be encoded
// again (br, a list of codings) are left as they are.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/traffic/exchange.h"
#include "l10n/error.h"
#include "platform/capture/reader.h"
#include "platform/logging/logging.h"

namespace dravo::bodyfiles {
class Store;
}  // namespace dravo::bodyfiles

namespace dravo::app {

inline constexpr std::size_t kMaskChunk = 65536;

// Copies `in` to `write` with every needle replaced by the mask, the earliest first and at one
// position the longest; a needle across two chunks is found, matches never overlap. True when
// anything was replaced.
l10n::Result<bool> MaskStream(capture::Reader& in,
                              const std::function<l10n::Result<void>(std::string_view)>& write,
                              const std::vector<std::string>& needles);

// One body file decoded by its coding; true when it was rewritten.
l10n::Result<bool> MaskBodyFile(const bodyfiles::Store& bodies, std::string_view ref,
                                std::string_view coding, const std::vector<std::string>& needles);

// The request's file with the encoded variants of the secrets, the response's with the secrets.
// Never fails: a missing file is skipped, other failures are logged.
void MaskBodyFiles(const bodyfiles::Store* bodies, const logging::Logger& logger,
                   const traffic::Exchange& exchange, const std::vector<std::string>& secrets);

}  // namespace dravo::app
