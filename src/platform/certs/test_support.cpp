#include "platform/certs/test_support.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/truststore/command.h"

namespace dravo::certs::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dravo-certs-XXXXXX").string();
  path_ = ::mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

Ran RunTool(const std::vector<std::string>& argv) {
  auto result =
      truststore::RunCommand(argv, {}, std::chrono::steady_clock::now() + std::chrono::minutes(1));
  return Ran{result.exit_status.value_or(-1), result.output};
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

base::Time At(std::string_view rfc3339) { return *base::ParseTime(rfc3339); }

}  // namespace dravo::certs::test
