#pragma once

// Why a document could not be downloaded: a fixed code the front end keys its import problems
// on, the HTTP status where one matters, and the cause. The text is rendered anew in the
// current language on every call.

#include <optional>
#include <string>
#include <string_view>

#include "l10n/error.h"

namespace dravo::fetch {

using Code = std::string_view;
inline constexpr Code kInvalidURL = "invalidUrl";
inline constexpr Code kNetwork = "network";
inline constexpr Code kTimeout = "timeout";
inline constexpr Code kTooManyRedirects = "tooManyRedirects";
inline constexpr Code kAuthRequired = "authRequired";
inline constexpr Code kNotFound = "notFound";
inline constexpr Code kServer = "server";
inline constexpr Code kTooLarge = "tooLarge";
inline constexpr Code kPage = "page";

// The fixed numbers the texts name: the whole-download limit, the size limit, the redirects.
inline constexpr int kTimeoutSeconds = 20;
inline constexpr int kMaxMegabytes = 16;
inline constexpr int kMaxRedirects = 5;

// The cause of a sixth redirect.
extern const l10n::Error kTooManyRedirectsError;

struct Error {
  Code code = kNetwork;
  int status = 0;  // for authRequired, notFound, server, tooLarge and page
  std::optional<l10n::Error> err;

  const l10n::Error* Unwrap() const { return err ? &*err : nullptr; }
  std::string Message() const;
  // The same failure as an error value of the program, with this record as its detail.
  l10n::Error ToError() const;
};

}  // namespace dravo::fetch
