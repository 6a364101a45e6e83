#pragma once

// The request that follows a redirect answer.

#include <string>
#include <string_view>
#include <vector>

#include "requester/transfer.h"

namespace dravo::requester {

// 301, 302, 303, 307 and 308 are followed when they name a Location; other 3xx are answers.
bool Followed(long status);

struct Credentials {
  std::string api_key_header;        // canonical name of the API key header, or empty
  std::vector<std::string> secrets;  // values of the secret variables
};

// After 301, 302 and 303 a GET without body (HEAD stays HEAD), after 307 and 308 the same
// method and body. The headers are the first request's; leaving the first host (for one that
// is neither it nor below it) or going from https to http drops Authorization,
// Www-Authenticate, Cookie, the API key header and every header holding a secret value.
HopRequest NextRequest(const HopRequest& first, const HopRequest& current, long status,
                       Address target, const Credentials& credentials);

}  // namespace dravo::requester
