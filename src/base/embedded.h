#pragma once

#include <string_view>

namespace dravo::base {

// One file compiled into the program (see cmake/Embed.cmake).
struct EmbeddedFile {
  std::string_view name;
  std::string_view data;
};

}  // namespace dravo::base
