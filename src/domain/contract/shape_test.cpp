#include "domain/contract/shape.h"

#include <gtest/gtest.h>

#include "domain/contract/errors.h"

namespace dravo::contract {
namespace {

TEST(ParseTest, EmptyBodyIsNotJSON) { EXPECT_TRUE(Parse("").error().Is(kNotJSON)); }

}  // namespace
}  // namespace dravo::contract
