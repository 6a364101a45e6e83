// The desktop program: reads the command line, finds the front end built into it and runs the
// desktop start-up until the user quits.

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "command_line.h"
#include "desktop/run/run.h"
#include "desktop/shell/sandbox.h"
#include "embedded/dravo_frontend.h"
#include "l10n/error.h"
#include "platform/memory/memory.h"

namespace {

using dravo::l10n::Error;

constexpr int kFailed = 1;
constexpr int kMalformed = 2;

int Fail(const Error& error) {
  fmt::print(stderr, "Varnholt Dravo failed to start: {}\n", error.Message());
  return kFailed;
}

dravo::l10n::Result<std::span<const dravo::base::EmbeddedFile>> Assets() {
  auto files = dravo::frontend::Files();
  const bool has_page = std::any_of(files.begin(), files.end(),
                                    [](const auto& file) { return file.name == "index.html"; });
  if (!has_page) {
    return std::unexpected(Error::Wrap(Error::New("core.desktop.error.index-missing"),
                                       "core.desktop.error.load-assets"));
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  dravo::memory::TrimFreedMemoryAsItIsFreed();
  const std::string_view program = argc > 0 ? argv[0] : "dravo";
  std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  const auto parsed = dravo::entry::ParseCommandLine(args);
  switch (parsed.outcome) {
    case dravo::entry::Parsed::Outcome::kHelp:
      // Usage asked for is output, so that it can be paged; a malformed line's usage is an error.
      fmt::print(stdout, "{}", dravo::entry::Usage(program));
      return 0;
    case dravo::entry::Parsed::Outcome::kMalformed:
      fmt::print(stderr, "{}\n{}", parsed.error, dravo::entry::Usage(program));
      return kMalformed;
    case dravo::entry::Parsed::Outcome::kRun:
      break;
  }

  auto assets = Assets();
  if (!assets) return Fail(assets.error());

  // Identifiers beyond the range of process identifiers name no process.
  const std::int64_t pid = parsed.flags.wait_pid;
  const int wait_pid =
      pid > 0 && pid <= std::numeric_limits<int>::max() ? static_cast<int>(pid) : 0;

  auto ran =
      dravo::desktop::Run(dravo::base::Context::Background(), *assets, parsed.flags.dev, wait_pid);
  if (!ran) {
    // The sandbox refusal has been shown already.
    if (ran.error().Is(dravo::desktop::kSandboxRefused)) return kFailed;
    return Fail(ran.error());
  }
  return 0;
}
