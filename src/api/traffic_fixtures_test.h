#pragma once

// JSON fixtures of the traffic tests: files under testdata/ compared with what the codec writes,
// both brought to the same compact form (keys keep their order).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/time.h"

namespace dravo::api::testing {

inline std::string Canonical(std::string_view json) {
  auto document = base::json::Document::Parse(json);
  if (!document) return "unparsable: " + std::string(json);
  return document->Root().Serialize();
}

inline std::filesystem::path TestData() {
  if (const char* root = std::getenv("DRAVO_SOURCE_DIR")) {
    return std::filesystem::path(root) / "src/api/testdata";
  }
  return std::filesystem::path(__FILE__).parent_path() / "testdata";
}

inline std::string Fixture(std::string_view name) {
  std::ifstream in(TestData() / name, std::ios::binary);
  if (!in) throw std::runtime_error("no fixture " + std::string(name));
  std::stringstream text;
  text << in.rdbuf();
  return Canonical(text.str());
}

template <class T>
std::string JsonOf(const T& value) {
  auto json = base::json::Marshal(value);
  if (!json) return "unencodable: " + json.error().message;
  return Canonical(*json);
}

inline base::Time TimeOf(std::string_view text) {
  auto time = base::ParseTime(text);
  if (!time) throw std::runtime_error("bad time " + std::string(text));
  return *time;
}

}  // namespace dravo::api::testing
