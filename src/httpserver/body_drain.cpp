#include "httpserver/body_drain.h"

#include <algorithm>
#include <array>
#include <span>

namespace dravo::httpserver {

Task<l10n::Result<void>> Discard(BodySource& body, std::int64_t limit) {
  std::array<char, 32 * 1024> scratch;
  std::int64_t dropped = 0;
  while (dropped < limit) {
    std::size_t room = static_cast<std::size_t>(
        std::min<std::int64_t>(limit - dropped, static_cast<std::int64_t>(scratch.size())));
    auto got = co_await body.Read(std::span(scratch.data(), room));
    if (!got) co_return std::unexpected(got.error());
    if (*got == 0) break;
    dropped += static_cast<std::int64_t>(*got);
    if (body.Ended()) break;
  }
  co_return l10n::Result<void>{};
}

}  // namespace dravo::httpserver
