/*
 * Turns JSON text or a file into the values the tests work on, and reports input that does not
 * decode or is not recognised as a failure of the calling test.
 */
#pragma once

// Shared by the tests of this library: small documents written inline as JSON.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "domain/apiclient/importing/decode.h"
#include "domain/apiclient/importing/detect.h"

namespace dravo::importing::testing {

inline ObjectRef Doc(std::string_view json) {
  auto v = Decode(json);
  // Not ASSERT, which cannot be used in a function that returns a value; the test goes on with an
  // absent object.
  EXPECT_TRUE(v.has_value()) << json;
  return v ? v->AsObject() : ObjectRef{};
}

// A document of testdata/, recognised.
inline Document Fixture(std::string_view name) {
  // Without the variable the path starts at the working directory, which must then be the source
  // root.
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  std::string path = std::string(root ? root : ".") + "/src/domain/apiclient/importing/testdata/" +
                     std::string(name);
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::stringstream text;
  text << in.rdbuf();
  auto document = Detect(text.str());
  EXPECT_TRUE(document.has_value()) << path << ": " << (document ? "" : document.error().Text());
  return document ? *document : Document{};
}

}  // namespace dravo::importing::testing
