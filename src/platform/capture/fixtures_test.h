#pragma once

// Compressed fixtures made at test time by the real tools: gzip and brotli from the command
// line, zlib's two deflate forms through python3.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::capture::testing {

using dravo::testing::TempDir;

// Runs `command` with {in} and {out} replaced by file paths and returns what it wrote to {out}.
inline std::string Run(std::string command, const std::string& input) {
  TempDir dir;
  auto in = dir.path() / "in", out = dir.path() / "out";
  dravo::testing::WriteFile(in, input);
  for (auto [tag, path] : {std::pair{"{in}", in}, std::pair{"{out}", out}}) {
    for (std::size_t at; (at = command.find(tag)) != std::string::npos;) {
      command.replace(at, std::string_view(tag).size(), "'" + path.string() + "'");
    }
  }
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  return dravo::testing::ReadFile(out);
}

inline std::string Gzip(const std::string& input) {
  return Run("gzip -c -9 < {in} > {out}", input);
}
inline std::string Brotli(const std::string& input) {
  return Run("brotli -c -q 9 < {in} > {out}", input);
}
// zlib-wrapped deflate, as servers send it.
inline std::string ZlibDeflate(const std::string& input) {
  return Run(
      "python3 -c \"import sys,zlib; d=open(sys.argv[1],'rb').read(); "
      "open(sys.argv[2],'wb').write(zlib.compress(d, 9))\" {in} {out}",
      input);
}
// Bare DEFLATE data without the wrapper.
inline std::string RawDeflate(const std::string& input) {
  return Run(
      "python3 -c \"import sys,zlib; d=open(sys.argv[1],'rb').read(); "
      "c=zlib.compressobj(9, zlib.DEFLATED, -15); "
      "open(sys.argv[2],'wb').write(c.compress(d)+c.flush())\" {in} {out}",
      input);
}

// Text that compresses well but not to nothing: numbered JSON records.
inline std::string SampleText(std::size_t size) {
  std::string out = "[";
  for (int i = 0; out.size() < size; ++i) {
    out += "{\"id\":" + std::to_string(i * 7919 % 100003) + ",\"name\":\"item " +
           std::to_string(i) + "\"},";
  }
  out.resize(size);
  return out;
}

}  // namespace dravo::capture::testing
