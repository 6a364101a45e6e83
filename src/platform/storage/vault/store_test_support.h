#pragma once

// Test support for the request and environment stores: real commands on their files.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/storage/vault/test_folder.h"

namespace dravo::vault::testing {

inline std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// `jq -r` of the filter on the file.
inline std::string Jq(const std::filesystem::path& file, const std::string& filter) {
  auto [out, ok] = Shell("jq -r " + Quoted(filter) + " " + Quoted(file));
  EXPECT_TRUE(ok) << out;
  return Trimmed(out);
}

// `stat -c` of the format on the path ("%a" the mode, "%i" the inode).
inline std::string Stat(const std::filesystem::path& path, const std::string& format) {
  auto [out, ok] = Shell("stat -c " + Quoted(format) + " " + Quoted(path));
  EXPECT_TRUE(ok) << out;
  return Trimmed(out);
}

inline void Cp(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto [out, ok] = Shell("cp " + Quoted(from) + " " + Quoted(to));
  ASSERT_TRUE(ok) << out;
}

// Whether the text is a version 5 UUID: its 13th hex digit is "5".
inline bool IsVersion5(const std::string& id) { return id.size() == 36 && id[14] == '5'; }

}  // namespace dravo::vault::testing
