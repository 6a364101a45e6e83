#include "platform/tlsprobe/prober.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/network/fault.h"
#include "platform/tlsprobe/errors.h"
#include "platform/tlsprobe/handshake.h"
#include "platform/tlsprobe/lookup.h"

namespace dravo::tlsprobe {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kMinimumAttempt{2};

struct Connection {
  std::string ip;
  Handshaken tls;
};

// The name sent as SNI: names only (RFC 6066 allows no address literals), without a final dot.
std::string ServerName(std::string_view host) {
  if (network::Address::Parse(host)) return {};
  std::string name(host);
  if (name.ends_with('.')) name.pop_back();
  return name;
}

l10n::Result<Connection> Dial(const Prober& prober, const base::Context& ctx, const Target& target,
                              const std::vector<network::Address>& addresses) {
  if (addresses.empty()) return std::unexpected(kHostNoAddresses);
  network::Dialer base;
  base.resolver = prober.resolver;
  network::Dialer dialer = egress::Dialer(prober.egress, base, target.host);
  const std::string port = std::to_string(target.port == 0 ? 443 : target.port);
  const std::string server_name = ServerName(target.host);
  std::optional<l10n::Error> last;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const std::string ip = addresses[i].String();
    const std::string peer = network::JoinHostPort(ip, port);
    auto deadline = AttemptDeadline(ctx, static_cast<int>(addresses.size() - i));
    dialer.timeout =
        std::max(std::chrono::milliseconds(1),
                 std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    auto socket = dialer.Dial(ctx.token(), "tcp", peer);
    if (socket) {
      auto tls = Handshake(*socket, server_name, peer, deadline, ctx.token());
      if (tls) return Connection{ip, std::move(*tls)};
      last = tls.error();
    } else {
      last = socket.error();
    }
    if (ctx.Done()) break;
  }
  return std::unexpected(*last);
}

}  // namespace

Clock::time_point AttemptDeadline(const base::Context& ctx, int remaining) {
  const auto now = Clock::now();
  if (!ctx.deadline()) return now + kDefaultTimeout;
  const auto left = std::max(Clock::duration::zero(), *ctx.deadline() - now);
  const auto share = left / std::max(1, remaining);
  if (share >= kMinimumAttempt) return now + share;
  return now + std::min<Clock::duration>(left, kMinimumAttempt);
}

std::chrono::milliseconds Prober::Deadline() const {
  return timeout.count() > 0 ? timeout : std::chrono::milliseconds(kDefaultTimeout);
}

bool Prober::Online(const base::Context& ctx, std::string_view host) const {
  auto found = LookupWithin(resolver, host, ctx.WithTimeout(kOnlineTimeout));
  return found && !found->empty();
}

Result Prober::Probe(const base::Context& ctx, const Target& target) const {
  Result result;
  result.target = target;
  if (ctx.Done()) {
    result.err = l10n::ContextError(ctx);
    return result;
  }
  const base::Context probe = ctx.WithTimeout(Deadline());
  auto addresses = LookupWithin(resolver, target.host, probe);
  if (!addresses) {
    result.nxdomain = network::HasFault(addresses.error(), network::Fault::kNoSuchHost);
    result.err = addresses.error();
    return result;
  }
  for (const auto& address : *addresses) result.ips.push_back(address.String());
  auto connection = Dial(*this, probe, target, *addresses);
  if (!connection) {
    result.err = connection.error();
    return result;
  }
  result.ip = std::move(connection->ip);
  result.tls_version = std::move(connection->tls.tls_version);
  result.cipher = std::move(connection->tls.cipher);
  result.certs = std::move(connection->tls.certs);
  return result;
}

std::vector<Result> Prober::ProbeAll(const base::Context& ctx, const std::vector<Target>& targets,
                                     const Progress& progress) const {
  std::vector<Result> results(targets.size());
  std::mutex slots_mu;
  std::condition_variable_any slot_freed;
  int running = 0;
  std::mutex report_mu;
  auto finish = [&](std::size_t index, Result result) {
    std::lock_guard lock(report_mu);
    results[index] = std::move(result);
    if (progress) progress(index, results[index]);
  };

  std::vector<std::jthread> workers;
  workers.reserve(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    bool free = false;
    {
      std::unique_lock lock(slots_mu);
      auto has_slot = [&] { return running < kParallelProbes; };
      std::stop_token token = ctx.token();
      if (ctx.deadline()) {
        free = slot_freed.wait_until(lock, token, *ctx.deadline(), has_slot);
      } else {
        free = slot_freed.wait(lock, token, has_slot);
      }
      free = free && !ctx.Done();
      if (free) ++running;
    }
    if (!free) {
      Result skipped;
      skipped.target = targets[i];
      skipped.err = l10n::ContextError(ctx);
      finish(i, std::move(skipped));
      continue;
    }
    workers.emplace_back([this, &ctx, &targets, &finish, &slots_mu, &slot_freed, &running, i] {
      finish(i, Probe(ctx, targets[i]));
      std::lock_guard lock(slots_mu);
      --running;
      slot_freed.notify_all();
    });
  }
  workers.clear();  // joins every started probe
  return results;
}

}  // namespace dravo::tlsprobe
