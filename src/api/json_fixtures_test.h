#pragma once

// Transfer objects to and from their JSON, as the service tests send and read them.

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"

namespace dravo::api {

template <class T>
T Decode(const std::string& json) {
  T out{};
  EXPECT_TRUE(base::json::Unmarshal(json, out)) << json;
  return out;
}

template <class T>
std::string Json(const T& value) {
  return *base::json::Marshal(value);
}

}  // namespace dravo::api
