#pragma once

// What a failed transfer means to the user, in the catalogue's words: the transfer library's own
// texts are English and name its internals, so none of them reaches the page.

#include <cstdint>
#include <string_view>

#include "l10n/error.h"
#include "l10n/phrase.h"

namespace dravo::libcurl {

// The largest head (or trailer section) of an answer that the library and the requester read.
inline constexpr std::int64_t kMaxHeadBytes = 300 * 1024;

// The phrase of a failed transfer's code (a CURLcode), with the system error number of its last
// socket operation and the library's detail text (which alone tells an oversized head from
// another failed read). A code without a phrase of its own is named by its number.
l10n::Phrase FailurePhrase(int code, int os_errno, std::string_view detail = {});

// The same as an error value.
l10n::Error FailureError(int code, int os_errno, std::string_view detail = {});

// Why the library would not take an address (a CURLUcode), as the catalogue says it.
l10n::Phrase AddressPhrase(int code);

// An answer whose head or trailers are larger than `limit` bytes, the limit in KB.
l10n::Phrase HeadersTooLarge(std::int64_t limit);
inline constexpr std::string_view kHeadersTooLargeKey =
    "platform.libcurl.failure.headers-too-large";

}  // namespace dravo::libcurl
