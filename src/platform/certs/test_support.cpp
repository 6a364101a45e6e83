#include "platform/certs/test_support.h"

#include "platform/truststore/command.h"

namespace dravo::certs::test {

Ran RunTool(const std::vector<std::string>& argv) {
  auto result =
      truststore::RunCommand(argv, {}, std::chrono::steady_clock::now() + std::chrono::minutes(1));
  return Ran{result.exit_status.value_or(-1), result.output};
}

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

base::Time At(std::string_view rfc3339) { return *base::ParseTime(rfc3339); }

}  // namespace dravo::certs::test
