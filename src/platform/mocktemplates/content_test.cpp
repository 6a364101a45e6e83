#include <gtest/gtest.h>
TEST(MockTemplatesContent, Placeholder) {}
