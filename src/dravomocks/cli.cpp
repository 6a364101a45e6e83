#include "dravomocks/cli.h"

#include <unistd.h>

#include <cerrno>

#include "app/shared/product.h"
#include "domain/mocks/errors.h"
#include "dravomocks/headless_errors.h"
#include "dravomocks/invocation.h"

namespace dravo::dravomocks {
namespace {

using l10n::Error;

constexpr std::string_view kUsage =
    R"(Varnholt Dravo: a proxy that answers with the workspace's mock responses, with no window, for automated tests and CI.

Usage:
  dravo-mocks serve --workspace <folder> [options]
  dravo-mocks ca export [--format pem|der] [--out <file>]
  dravo-mocks cases list --workspace <folder> [--json]
  dravo-mocks version

serve options:
  --workspace <folder>   the Dravo workspace (required)
  --case <name>          the active case
  --no-mocks             start with mocks off, so requests are sent to the real server
  --proxy-port <port>    the proxy's port; 0 picks a free one (default 0)
  --control-port <port>  the control interface's port on 127.0.0.1; 0 picks a free one (default 0)
  --listen <address>     the proxy's address (default 127.0.0.1)
  --watch-stdin          exit when standard input closes
  --standalone           don't exit together with the parent process

After start, one JSON line with the addresses and the token goes to standard output and the log
to standard error. Exit codes: 0 success, 1 internal error, 2 invalid arguments, 3 workspace not
found, 4 workspace damaged, 5 case not found, 6 port in use.
)";

l10n::Result<void> Dispatch(const Invocation& run, const base::Context& ctx,
                            const std::vector<std::string>& args) {
  if (args.empty()) {
    run.Err(kUsage);
    return std::unexpected(InvalidArguments("no command given"));
  }
  const std::string& command = args.front();
  const std::span<const std::string> rest(args.begin() + 1, args.end());
  if (command == "help" || command == "--help" || command == "-h") return run.Out(kUsage);
  if (command == "version" || command == "--version") {
    const app::BuildInfo build = app::Build();
    return run.Out(std::string(kProgram) + " " + build.version + " (webui " + build.webui_tag +
                   ")\n");
  }
  if (command == "serve") return run.Serve(ctx, rest);
  if (command == "ca") return run.Certificate(rest);
  if (command == "cases") return run.Cases(ctx, rest);
  return std::unexpected(InvalidArguments("unknown command “" + command + "”"));
}

}  // namespace

const Error kInvalidArguments = Error::Plain("invalid arguments");
const Error kHelpRequested = Error::Plain("help requested");

Error InvalidArguments(std::string detail) {
  return Error::Annotated(kInvalidArguments, std::move(detail));
}

std::string_view Usage() { return kUsage; }

Writer DescriptorWriter(int fd, std::string name) {
  return [fd, name = std::move(name)](std::string_view data) -> l10n::Result<void> {
    while (!data.empty()) {
      const ssize_t n = ::write(fd, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(Error::Os("write", name, errno));
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  };
}

l10n::Result<void> Invocation::Parse(FlagSet& flags, std::span<const std::string> args) const {
  auto parsed = flags.Parse(args);
  if (auto* failure = std::get_if<FlagFailure>(&parsed)) {
    if (failure->kind == FlagFailure::Kind::kHelp) {
      (void)Out(kUsage);
      return std::unexpected(kHelpRequested);
    }
    return std::unexpected(InvalidArguments(DescribeFlagError(*failure)));
  }
  const auto& left = std::get<std::vector<std::string>>(parsed);
  if (!left.empty())
    return std::unexpected(InvalidArguments("unexpected argument “" + left[0] + "”"));
  return {};
}

int ExitCodeOf(const Error& error) {
  if (error.Is(kInvalidArguments)) return 2;
  if (error.Is(kWorkspaceNotFound)) return 3;
  if (error.Find<WorkspaceDamagedError>() != nullptr) return 4;
  if (error.Is(mocks::kCaseNameLong)) return 2;
  if (error.Find<CaseUnusableError>() != nullptr) return 4;
  if (error.Find<CaseNotFoundError>() != nullptr) return 5;
  if (error.Find<PortBusyError>() != nullptr) return 6;
  return 1;
}

int Run(const base::Context& ctx, const std::vector<std::string>& args, LayoutFunc layout,
        Streams streams) {
  auto discard = [](std::string_view) -> l10n::Result<void> { return {}; };
  if (!streams.out) streams.out = discard;
  if (!streams.err) streams.err = discard;
  if (!layout) layout = [] { return paths::Resolve("Dravo"); };
  const Invocation run{.streams = streams, .layout = std::move(layout)};
  auto done = Dispatch(run, ctx, args);
  if (done) return 0;
  const Error& error = done.error();
  if (error.Is(kHelpRequested)) return 0;
  run.Err(std::string(kProgram) + ": " + error.Message() + "\n");
  if (error.Is(kInvalidArguments)) run.Err("Help: " + std::string(kProgram) + " --help\n");
  return ExitCodeOf(error);
}

}  // namespace dravo::dravomocks
