/*
 * Maps a loopback client address to the program owning its socket. The address is checked and
 * parsed, the system is asked for the socket's inode, and processes are then searched for a holder
 * of that inode. What each search learns about processes is kept under the mutex and decides the
 * order of the next one.
 */
#include "platform/procinfo/resolver.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/network/address.h"

namespace dravo::procinfo {
namespace {

constexpr std::size_t kRecent = 8;

}  // namespace

std::optional<std::uint32_t> LocalPort(std::string_view client_address) {
  auto split = network::SplitHostPort(client_address);
  if (!split) return std::nullopt;
  auto ip = network::Address::Parse(split->host);
  if (!ip || !ip->Unmap().IsLoopback()) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : split->port) {
    // Testing the value before each multiplication stops long digit strings from overflowing:
    // "9999999" is refused at its sixth digit. "65536" gets through the loop and is refused below,
    // as is an empty port, which leaves 0.
    if (c < '0' || c > '9' || port > 65535) return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (port == 0 || port > 65535) return std::nullopt;
  return port;
}

// When the answer is false, `owner` keeps its earlier value. The mutex is not taken here.
bool Resolver::TryLookup(std::string_view client_address, std::optional<Owner>& owner) {
  if (LocalPort(client_address)) return false;
  owner.reset();
  return true;
}

std::optional<Owner> Resolver::Lookup(std::string_view client_address, std::uint32_t server_port,
                                      std::string_view server_host) {
  auto port = LocalPort(client_address);
  if (!port) return std::nullopt;
  auto split = network::SplitHostPort(client_address);
  // Both dereferences rely on LocalPort having just split and parsed the same text.
  Connection connection{.client_ip = network::Address::Parse(split->host)->WithoutZone(),
                        .client_port = *port,
                        .server_ip = std::nullopt,
                        .server_port = server_port};
  std::string_view host = server_host;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (auto server = network::Address::Parse(host); server && !server->IsUnspecified()) {
    connection.server_ip = server->WithoutZone();
  }
  // Asked before locking, so callers queue only for the process search, and an inode of 0 skips
  // that search altogether.
  std::uint64_t inode = SocketInode(connection);
  if (inode == 0) return std::nullopt;
  std::lock_guard lock(mu_);
  auto pid = Find(inode);
  if (!pid) return std::nullopt;
  // Removing the pid first keeps it in the list once: with 7, 9 stored and 9 found, the list
  // becomes 9, 7.
  std::erase(recent_, *pid);
  recent_.insert(recent_.begin(), *pid);
  if (recent_.size() > kRecent) recent_.pop_back();
  return Owner{*pid, ProcessName(*pid)};
}

std::optional<std::uint32_t> Resolver::Find(std::uint64_t inode) {
  std::set<std::uint32_t> checked;
  auto check = [&](std::uint32_t pid) {
    // The passes below overlap, so a pid already read in this call is not read again.
    if (!checked.insert(pid).second) return false;
    Held held = Holds(pid, inode);
    if (held.sockets) {
      holders_.insert(pid);
    } else {
      holders_.erase(pid);
    }
    return held.inode;
  };
  // A hit here returns before listed_ is refreshed, so processes started meanwhile still count as
  // new in the next full look.
  for (std::uint32_t pid : recent_) {
    if (check(pid)) return pid;
  }
  std::vector<std::uint32_t> now = Processes();
  // On the first full look `previous` is empty and every process counts as new. Later, with 10 and
  // 20 listed before and 10, 20, 31 now, 31 alone does.
  std::set<std::uint32_t> previous = std::exchange(listed_, {now.begin(), now.end()});
  std::erase_if(holders_, [&](std::uint32_t pid) { return !listed_.contains(pid); });
  std::erase_if(recent_, [&](std::uint32_t pid) { return !listed_.contains(pid); });
  // Processes started since the last look, the newest first: a client such as curl is one.
  std::sort(now.begin(), now.end(), std::greater<>());
  for (std::uint32_t pid : now) {
    if (!previous.contains(pid) && check(pid)) return pid;
  }
  // Iterates over a copy because check inserts into and erases from holders_.
  for (std::uint32_t pid : std::vector(holders_.begin(), holders_.end())) {
    if (check(pid)) return pid;
  }
  // Catches older processes that held no socket when last read but have opened one since.
  for (std::uint32_t pid : now) {
    if (check(pid)) return pid;
  }
  return std::nullopt;
}

}  // namespace dravo::procinfo
