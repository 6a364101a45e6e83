#pragma once

// Names the local program that owns a loopback client connection. The kernel names the client's
// socket (its inode) at once; the program holding it is found by reading the fd links of
// processes, the likeliest first: the owners of the last connections, then processes started
// since the last look, then those that held sockets, and only then the rest. A busy client that
// opens a connection a request thus costs one short look, not a walk through every process.

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/network/address.h"

namespace dravo::procinfo {

struct Owner {
  std::uint32_t pid = 0;
  std::string name;  // the program's file name without folder and extension; may be empty
  friend bool operator==(const Owner&, const Owner&) = default;
};

// The local port of a loopback client address ("127.0.0.1:5000", "[::1]:5000"), if any.
std::optional<std::uint32_t> LocalPort(std::string_view client_address);

// A loopback client connection to the proxy as both of its ends are known: the server's address
// is none when the proxy listens on a wildcard address, its port 0 when not known.
struct Connection {
  network::Address client_ip;
  std::uint32_t client_port = 0;
  std::optional<network::Address> server_ip;
  std::uint32_t server_port = 0;
};

// The system's view (scan.cpp): the inode of the client's socket of the connection (0: none,
// orphaned, or more than one socket matches what is known of it), the running processes, and
// whether a process holds a socket inode.
std::uint64_t SocketInode(const Connection& connection);
std::vector<std::uint32_t> Processes();
struct Held {
  bool inode = false;    // the process holds the socket looked for
  bool sockets = false;  // it holds some socket
};
Held Holds(std::uint32_t pid, std::uint64_t inode);
std::string ProcessName(std::uint32_t pid);

class Resolver {
 public:
  // The owner of a loopback client connection while it is open; remote clients are never looked
  // up. `server_port` is the port the client connected to, 0 when not known; `server_host` the
  // address the proxy listens on, empty (or a wildcard, or a name) when any local one. Only the
  // socket of that whole connection counts: a program is never named from a socket that merely
  // shares the client's port. Blocks for the look (about a millisecond; the first one reads
  // every process).
  std::optional<Owner> Lookup(std::string_view client_address, std::uint32_t server_port = 0,
                              std::string_view server_host = {});
  // Lookup's answer when it needs no look: a client that is not on the loopback has no owner.
  // False when only a look can tell.
  bool TryLookup(std::string_view client_address, std::optional<Owner>& owner);

 private:
  std::optional<std::uint32_t> Find(std::uint64_t inode);  // with mu_ held

  std::mutex mu_;
  std::vector<std::uint32_t> recent_;  // owners of the last connections, the latest first
  std::set<std::uint32_t> listed_;     // the processes at the last look
  std::set<std::uint32_t> holders_;    // those of them last seen holding a socket
};

}  // namespace dravo::procinfo
