#pragma once

// Shared by the tests of this library: small documents written inline as JSON.

#include <string_view>

#include <gtest/gtest.h>

#include "domain/apiclient/importing/decode.h"

namespace dravo::importing::testing {

inline ObjectRef Doc(std::string_view json) {
  auto v = Decode(json);
  EXPECT_TRUE(v.has_value()) << json;
  return v ? v->AsObject() : ObjectRef{};
}

}  // namespace dravo::importing::testing
