#pragma once

// A curl command line, as copied from browsers, documentation or terminals, turned into a draft
// request. Nothing is read from files or the network: options that need a file give warnings.

#include <string>
#include <string_view>
#include <vector>

#include "domain/apiclient/request.h"
#include "l10n/error.h"

namespace dravo::apiclient {

struct ParsedCurl {
  Request request;  // without an identifier: whoever stores it gives it one
  // What could not be carried over, as finished texts in the current language, in order.
  std::vector<std::string> warnings;
};

// Fails with kCurlUnbalanced, kNotCurl, kCurlMissingArgs (with ": " and the option) or
// kCurlWithoutURL; everything else becomes a warning or is passed over.
l10n::Result<ParsedCurl> ParseCurl(std::string_view command);

}  // namespace dravo::apiclient
