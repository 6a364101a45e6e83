#pragma once

// Shared by the tests of this library.

#include <gtest/gtest.h>

#include <string_view>

#include "domain/contract/contract.h"
#include "domain/contract/shape.h"

namespace dravo::contract::testing {

// The shape of a body that must parse.
inline Shape ShapeOf(std::string_view body) {
  auto shape = Parse(body);
  EXPECT_TRUE(shape.has_value()) << body.substr(0, 200);
  return shape.value_or(Shape());
}

// The contract's field with the path; null when it has none.
inline const BaselineField* FieldOf(const Contract& c, std::string_view path) {
  for (const BaselineField& f : c.fields) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

}  // namespace dravo::contract::testing
