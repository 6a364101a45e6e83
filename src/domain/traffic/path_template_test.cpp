#include "domain/traffic/path_template.h"

#include <gtest/gtest.h>

#include <string>

namespace dravo::traffic {
namespace {

const char kUUID[] = "123e4567-e89b-12d3-a456-426614174000";

TEST(PathTemplateTest, GeneralisesRecordedPaths) {
  struct Case {
    std::string path, want;
  } cases[] = {
      {"/users/42/orders?page=2", "/users/{id}/orders"},
      {std::string("/a/") + kUUID + "/b", "/a/{id}/b"},
      {"/v2/users", "/v2/users"},
      {"", "/"},
      {"?x=1", "/"},
      {"#frag", "/"},
      {"/users/", "/users/"},
      {"users/42", "users/{id}"},
      {"/files/42%20a", "/files/42%20a"},
      {"/files/%34%32", "/files/%34%32"},
      {"//42//7", "//{id}//{id}"},
      {"/x/deadbeefdeadbeef#part", "/x/{id}"},
      {"/Users/ABC", "/Users/ABC"},
  };
  for (const auto& c : cases) EXPECT_EQ(PathTemplate(c.path), c.want) << c.path;
}

TEST(PathTemplateTest, EndpointTemplates) {
  struct Case {
    std::string path, want;
  } cases[] = {
      {"/users/", "/users"},
      {"users/42", "/users/{id}"},
      {"", "/"},
      {"/", "/"},
      {"//a//42//", "/a//{id}"},
      {"/items/42?x=1", "/items/{id}"},
      // The query is dropped before the slashes, so these are the same endpoints as without it.
      {"/users/?page=2", "/users"},
      {"?x=1", "/"},
      {"/?x=1", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(EndpointTemplate(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace dravo::traffic
