#include "platform/procinfo/resolver.h"

#include "platform/network/address.h"

namespace dravo::procinfo {
namespace {

constexpr std::chrono::seconds kFresh{2};

}  // namespace

std::optional<std::uint32_t> LocalPort(std::string_view client_address) {
  auto split = network::SplitHostPort(client_address);
  if (!split) return std::nullopt;
  auto ip = network::Address::Parse(split->host);
  if (!ip || !ip->Unmap().IsLoopback()) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : split->port) {
    if (c < '0' || c > '9' || port > 65535) return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (port == 0 || port > 65535) return std::nullopt;
  return port;
}

Resolver::Resolver() : Resolver(base::Now, []() -> l10n::Result<PortMap> { return Scan(); }) {}

Resolver::Resolver(Clock now, Scanner scan) : now_(std::move(now)), scan_(std::move(scan)) {}

Resolver::~Resolver() {
  if (worker_.joinable()) worker_.join();
}

std::shared_ptr<Resolver::Flight> Resolver::Launch() {
  if (worker_.joinable()) worker_.join();  // the previous scan has signalled and only returns
  auto flight = std::make_shared<Flight>();
  flight->number = ++started_;
  flight_ = flight;
  worker_ = std::jthread([this, flight] {
    auto result = scan_();
    std::lock_guard lock(mu_);
    if (result) {
      owners_ = std::move(*result);
      scanned_ = now_();
    }
    flight_.reset();
    flight->done = true;
    done_cv_.notify_all();
  });
  return flight;
}

std::optional<Owner> Resolver::Await(std::uint32_t port, std::uint64_t launched) {
  std::unique_lock lock(mu_);
  while (true) {
    std::shared_ptr<Flight> flight = flight_ ? flight_ : Launch();
    done_cv_.wait(lock, [&] { return flight->done; });
    if (auto it = owners_.find(port); it != owners_.end()) return it->second;
    // A scan that began after the lookup saw the connection if it was there at all.
    if (flight->number > launched) return std::nullopt;
  }
}

bool Resolver::TryLookup(std::string_view client_address, std::optional<Owner>& owner) {
  auto port = LocalPort(client_address);
  if (!port) {
    owner.reset();
    return true;
  }
  std::lock_guard lock(mu_);
  bool fresh = scanned_ && now_() - *scanned_ < kFresh;
  auto it = owners_.find(*port);
  if (!fresh || it == owners_.end()) return false;
  owner = it->second;
  return true;
}

std::optional<Owner> Resolver::Lookup(std::string_view client_address) {
  auto port = LocalPort(client_address);
  if (!port) return std::nullopt;
  std::uint64_t launched;
  {
    std::lock_guard lock(mu_);
    bool fresh = scanned_ && now_() - *scanned_ < kFresh;
    if (auto it = owners_.find(*port); it != owners_.end() && fresh) return it->second;
    launched = started_;
  }
  return Await(*port, launched);
}

}  // namespace dravo::procinfo
