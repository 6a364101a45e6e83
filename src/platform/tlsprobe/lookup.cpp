#include "platform/tlsprobe/lookup.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/network/fault.h"
#include "platform/network/system.h"

namespace dravo::tlsprobe {

namespace {

using network::Fault;
using network::FaultError;
using Addresses = l10n::Result<std::vector<network::Address>>;

struct Pending {
  std::mutex mu;
  std::condition_variable_any done;
  std::optional<Addresses> result;
};

// A failure of the resolver seam that says nothing of its kind is still a lookup failure.
l10n::Error AsLookupFailure(l10n::Error error) {
  if (network::FaultOf(error) != nullptr) return error;
  return network::FaultOver(Fault::kLookup, error);
}

}  // namespace

Addresses LookupWithin(const network::Resolver& resolver, std::string_view host,
                       const base::Context& ctx) {
  if (auto literal = network::Address::Parse(host)) return std::vector<network::Address>{*literal};
  const std::string name(host);
  if (ctx.Cancelled()) {
    return std::unexpected(
        l10n::ContextEndError(true, "lookup " + name + ": operation was canceled"));
  }
  auto pending = std::make_shared<Pending>();
  // Detached on purpose: a stuck system lookup must not hold the probe past its deadline. The
  // worker keeps its own copies of the resolver, the name and the shared state.
  std::thread([pending, resolver, name] {
    Addresses found = resolver ? resolver(name) : network::Resolve(name);
    std::lock_guard lock(pending->mu);
    pending->result = std::move(found);
    pending->done.notify_all();
  }).detach();

  std::unique_lock lock(pending->mu);
  std::stop_token token = ctx.token();
  auto ready = [&] { return pending->result.has_value(); };
  if (ctx.deadline()) {
    pending->done.wait_until(lock, token, *ctx.deadline(), ready);
  } else {
    pending->done.wait(lock, token, ready);
  }
  if (pending->result) {
    Addresses found = std::move(*pending->result);
    if (!found) return std::unexpected(AsLookupFailure(found.error()));
    return found;
  }
  if (ctx.Cancelled()) {
    return std::unexpected(
        l10n::ContextEndError(true, "lookup " + name + ": operation was canceled"));
  }
  return std::unexpected(FaultError(Fault::kLookup, "lookup " + name + ": i/o timeout"));
}

}  // namespace dravo::tlsprobe
