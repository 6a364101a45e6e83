#pragma once

// The places of a request that hold a value: path segments, query pairs, headers, cookies,
// form fields and JSON body scalars, in that order.

#include <string>
#include <string_view>
#include <vector>

#include "domain/apiclient/request.h"
#include "domain/recorded/records.h"

namespace dravo::recorded {

struct NameValue {
  std::string name;
  std::string value;
};

// The name=value parts of a Cookie header, trimmed; parts without "=" or a name drop out.
std::vector<NameValue> CookiePairs(std::string_view header);

struct AuthParts {
  std::string prefix;  // the scheme and one blank; empty without a scheme
  std::string rest;
};
AuthParts AuthPartsOf(std::string_view value);

std::vector<Slot> RequestSlots(const apiclient::Request& request);

}  // namespace dravo::recorded
