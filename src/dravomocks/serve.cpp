// The serve command: the headless workspace, its proxy, the control interface and the one
// ready line, then serving until a stop signal, the stop request, the parent's exit, the end of
// standard input or a failure of the control server; the shutdown is bounded at 5 s.

#include <openssl/rand.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "app/shared/product.h"
#include "base/json.h"
#include "base/strings.h"
#include "dravomocks/control_api.h"
#include "dravomocks/control_server.h"
#include "dravomocks/headless.h"
#include "dravomocks/headless_errors.h"
#include "dravomocks/invocation.h"
#include "dravomocks/parent.h"
#include "platform/logging/logging.h"
#include "platform/network/address.h"

namespace dravo::dravomocks {
namespace {

using l10n::Error;

constexpr std::int64_t kMaxPort = 65535;
constexpr auto kShutdown = std::chrono::seconds(5);
constexpr auto kParentInterval = std::chrono::milliseconds(500);

// Why serving ended: the first cause wins.
class Ending {
 public:
  void End(std::string reason, std::optional<Error> failure = std::nullopt) {
    {
      std::lock_guard lock(mu_);
      if (reason_) return;
      reason_ = std::move(reason);
      failure_ = std::move(failure);
    }
    cv_.notify_all();
  }
  bool Ended() const {
    std::lock_guard lock(mu_);
    return reason_.has_value();
  }
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return reason_.has_value(); });
  }
  const std::string& reason() const { return *reason_; }
  const std::optional<Error>& failure() const { return failure_; }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::string> reason_;
  std::optional<Error> failure_;
};

l10n::Result<std::string> NewToken() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    return std::unexpected(
        Error::Named("create session token", Error::Plain("no random bytes from the system")));
  }
  return base::HexLower(bytes, sizeof bytes);
}

// The proxy's address for the ready line: an unspecified host becomes the --listen value.
std::string ReadyProxyAddress(const std::string& bound, const std::string& listen) {
  auto split = network::SplitHostPort(bound);
  if (!split) return bound;
  if (split->host != "0.0.0.0" && split->host != "::") return bound;
  return network::JoinHostPort(listen.empty() ? "127.0.0.1" : listen, split->port);
}

bool IsLoopback(std::string_view address) {
  if (address.empty() || address == "localhost") return true;
  auto parsed = network::Address::Parse(address);
  return parsed && parsed->IsLoopback();
}

// Reads standard input to its end; looks at `stop` between short waits.
bool InputEnded(int fd, std::stop_token stop) {
  char buffer[4096];
  while (!stop.stop_requested()) {
    if (fd < 0) return true;
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return true;
    if (ready == 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
  }
  return false;
}

std::string ReadyLine(const std::string& proxy, const std::string& control,
                      const std::string& token) {
  base::json::Writer w;
  w.BeginObject();
  w.Key("ready");
  w.Bool(true);
  w.Key("proxy");
  w.String(proxy);
  w.Key("control");
  w.String(control);
  w.Key("token");
  w.String(token);
  w.EndObject();
  auto text = std::move(w).Finish();
  return (text ? *text : std::string("{}")) + "\n";
}

// Stops what start-up had started and joins its error to the first one.
Error WithStop(Headless& headless, Error first) {
  auto stopped = headless.Stop(base::Context::Background());
  if (!stopped) return Error::Join({std::move(first), stopped.error()});
  return first;
}

}  // namespace

l10n::Result<void> Invocation::Serve(const base::Context& ctx,
                                     std::span<const std::string> args) const {
  std::string workspace;
  std::string case_name;
  bool no_mocks = false;
  std::int64_t proxy_port = 0;
  std::int64_t control_port = 0;
  std::string listen = "127.0.0.1";
  bool watch_stdin = false;
  bool standalone = false;
  FlagSet flags;
  flags.Text("workspace", &workspace);
  flags.Text("case", &case_name);
  flags.Bool("no-mocks", &no_mocks);
  flags.Int("proxy-port", &proxy_port);
  flags.Int("control-port", &control_port);
  flags.Text("listen", &listen);
  flags.Bool("watch-stdin", &watch_stdin);
  flags.Bool("standalone", &standalone);
  if (auto parsed = Parse(flags, args); !parsed) return parsed;
  const bool case_blank = base::TrimSpace(case_name).empty();
  if (flags.Seen("case") && case_blank) {
    return std::unexpected(InvalidArguments("the --case option has no case name"));
  }
  if (base::TrimSpace(workspace).empty()) {
    return std::unexpected(InvalidArguments("the --workspace option is missing"));
  }
  if (no_mocks && !case_blank) {
    return std::unexpected(InvalidArguments("--no-mocks and --case can't be used together"));
  }
  if (proxy_port < 0 || proxy_port > kMaxPort) {
    return std::unexpected(InvalidArguments("the proxy port must be from 0 to " +
                                            std::to_string(kMaxPort) + ", got " +
                                            std::to_string(proxy_port)));
  }
  if (control_port < 0 || control_port > kMaxPort) {
    return std::unexpected(InvalidArguments("the control API port must be from 0 to " +
                                            std::to_string(kMaxPort) + ", got " +
                                            std::to_string(control_port)));
  }
  auto folders = layout();
  if (!folders) return std::unexpected(folders.error());
  const logging::Logger log = logging::Logger::Text(logging::kInfo);
  if (!IsLoopback(listen)) {
    // The headless proxy relays to any host for whoever reaches it.
    log.Warn("the proxy listens beyond this computer and relays requests to any host",
             {{"listen", listen}});
  }

  auto opened = Headless::Open(ctx, {.directory = workspace,
                                     .layout = *folders,
                                     .case_name = case_name,
                                     .no_mocks = no_mocks,
                                     .listen_address = listen,
                                     .proxy_port = static_cast<int>(proxy_port),
                                     .logger = log,
                                     .now = {},
                                     .subsystems = {}});
  if (!opened) return std::unexpected(opened.error());
  Headless& headless = **opened;
  if (auto started = headless.Start(ctx); !started) {
    return std::unexpected(WithStop(headless, started.error()));
  }
  auto token = NewToken();
  if (!token) return std::unexpected(WithStop(headless, token.error()));

  Ending ending;
  ControlAPI api({.headless = &headless,
                  .token = *token,
                  .port = {},
                  .stop = [&ending](std::string reason) { ending.End(std::move(reason)); },
                  .now = [] { return base::Now(); },
                  .version = app::Build().version});
  const std::string control_address = "127.0.0.1:" + std::to_string(control_port);
  auto server = ControlServer::Bind(static_cast<int>(control_port), api, log, [&ending](Error e) {
    Error failure = Error::Named("control API stopped", std::move(e));
    ending.End(failure.Message(), failure);
  });
  if (!server) {
    Error bind = AddressInUse(server.error())
                     ? PortBusy(control_address, server.error())
                     : Error::Named("bind control API address " + control_address, server.error());
    return std::unexpected(WithStop(headless, std::move(bind)));
  }
  const std::string port = std::to_string((*server)->Port());
  api.SetPort(port);
  // A stop signal ends serving like any other cause.
  std::stop_callback on_signal(ctx.token(), [&ending] { ending.End("stop signal received"); });
  (*server)->Serve();

  const std::string proxy = ReadyProxyAddress(headless.ProxyAddress(), listen);
  const std::string control = "127.0.0.1:" + port;
  const ParentWatch& parent = ParentWatch::Captured();
  if (!standalone && parent.Gone()) {
    ending.End("parent process exited before ready");
  } else {
    if (auto written = Out(ReadyLine(proxy, control, *token)); !written) {
      Error failure = Error::Named("write ready line", written.error());
      ending.End(failure.Message(), failure);
    }
    log.Info("ready", {{"proxy", proxy}, {"control", control}});
  }

  std::vector<std::jthread> watchers;
  if (!standalone) {
    watchers.emplace_back([&](std::stop_token stop) {
      if (parent.Wait(stop, kParentInterval)) ending.End("parent process exited");
    });
  }
  if (watch_stdin) {
    const int in = streams.in;
    watchers.emplace_back([&ending, in](std::stop_token stop) {
      if (InputEnded(in, stop)) ending.End("standard input closed");
    });
  }

  ending.Wait();
  log.Info("stopping", {{"reason", ending.reason()}});
  for (auto& watcher : watchers) watcher.request_stop();

  // One deadline for the whole shutdown; a second signal doesn't cut it short.
  const auto deadline = std::chrono::steady_clock::now() + kShutdown;
  std::vector<Error> failures;
  if (auto shut = (*server)->Shutdown(kShutdown); !shut) failures.push_back(shut.error());
  server->reset();
  if (auto stopped = headless.Stop(base::Context::Background().WithTimeout(
          std::max(std::chrono::steady_clock::duration::zero(),
                   deadline - std::chrono::steady_clock::now())));
      !stopped) {
    failures.push_back(stopped.error());
  }
  if (ending.failure()) failures.push_back(*ending.failure());
  watchers.clear();
  if (auto joined = l10n::JoinAll(std::move(failures))) return std::unexpected(*joined);
  return {};
}

}  // namespace dravo::dravomocks
