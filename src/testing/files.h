#pragma once

// Reading and writing whole files in tests.

#include <filesystem>
#include <string>
#include <string_view>

namespace dravo::testing {

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Writes the bytes, making the file's folders first.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace dravo::testing
