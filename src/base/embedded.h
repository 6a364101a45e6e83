#pragma once

#include <span>
#include <string_view>

namespace dravo::base {

// One file compiled into the program (see cmake/Embed.cmake).
struct EmbeddedFile {
  std::string_view name;
  std::string_view data;
};

// The bytes of the file of that name; empty when there is none.
inline std::string_view FindEmbedded(std::span<const EmbeddedFile> files, std::string_view name) {
  for (const auto& file : files) {
    if (file.name == name) return file.data;
  }
  return {};
}

}  // namespace dravo::base
