#pragma once

// Large bodies that search never reads leave the exchange row as it is saved: they go to body
// files, named as the capture names the files it writes, and the row keeps their file name in
// place of the bytes. Readers of bodies already open the file a row names, so what they read
// stays the same; what search reads stays in the row.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "domain/traffic/exchange.h"
#include "platform/storage/bodyfiles/store.h"

namespace dravo::sqlite {

// Inline bodies above this size leave the row. With the large columns last, lists and searches
// read as fast whatever a row holds; saving is what the size decides: up to about 16 KiB a row
// takes a body as fast as a file does, from 32 KiB on a file is faster (about twice at 64 KiB
// and seven times at 256 KiB, the proxy's default inline limit: bench/db --body N --binary
// against --inline), and a file's last block wastes little. This is what recording gains; the
// API client's single sends keep the requester's inline bodies instead.
inline constexpr std::size_t kSpillAbove = 32 * 1024;

// `e` with its request and response bodies that qualify written to files of `bodies`, naming
// the files instead of holding the bytes; nothing when no body moved. The names written are
// added to `written`. A body qualifies when it is inline, whole, not of a kind search reads, sent
// without a content coding (the file then holds the bytes as sent, as every body file does) and
// above kSpillAbove. A body whose file cannot be written stays inline. Exchanges the API client
// sent keep their bodies as the requester left them.
std::optional<traffic::Exchange> SpillBodies(const bodyfiles::Store& bodies,
                                             const traffic::Exchange& e,
                                             std::vector<std::string>& written);

}  // namespace dravo::sqlite
