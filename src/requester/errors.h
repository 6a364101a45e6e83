#pragma once

#include "l10n/error.h"

namespace dravo::requester {

// A redirect asked for after the first request and nine redirects; carries `count` = 10.
extern const l10n::Error kTooManyRedirects;

}  // namespace dravo::requester
