#pragma once

// Probes TLS servers: resolves a host, connects to its addresses one after another through the
// outbound address policy, completes a handshake that verifies nothing and records the version,
// the suite and the chain as the server sent it. Judging the chain is the caller's business.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "platform/egress/policy.h"
#include "platform/network/dialer.h"
#include "platform/tlsprobe/target.h"

namespace dravo::tlsprobe {

inline constexpr std::chrono::seconds kDefaultTimeout{20};
inline constexpr std::chrono::seconds kOnlineTimeout{5};
inline constexpr int kParallelProbes = 4;

using Progress = std::function<void(std::size_t index, const Result& result)>;

// A plain value holding no mutable state: any number of calls may run at once.
struct Prober {
  // Limit of one probe; zero or less means kDefaultTimeout.
  std::chrono::milliseconds timeout{0};
  // Empty: the system resolver.
  network::Resolver resolver;
  // None: every address is allowed.
  std::shared_ptr<const egress::Policy> egress;

  std::chrono::milliseconds Deadline() const;
  // Whether the host resolves to at least one address within kOnlineTimeout.
  bool Online(const base::Context& ctx, std::string_view host) const;
  // Never fails as a call: failures are in the result.
  Result Probe(const base::Context& ctx, const Target& target) const;
  // One result per target in target order, at most kParallelProbes at once, each on a thread of
  // its own. `progress` is called once per target, in order of completion, never twice at once.
  // Targets not started before the context ends get its error without being probed.
  std::vector<Result> ProbeAll(const base::Context& ctx, const std::vector<Target>& targets,
                               const Progress& progress = {}) const;
};

// When one connection attempt must end: an equal share of the time left to the context's
// deadline among the `remaining` addresses (this one included), at least 2 s unless less is left;
// 20 s from now without a deadline.
std::chrono::steady_clock::time_point AttemptDeadline(const base::Context& ctx, int remaining);

}  // namespace dravo::tlsprobe
