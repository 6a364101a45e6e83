// The connection tables of Linux: the kernel's socket diagnostics (or, without them,
// /proc/net/tcp and /proc/net/tcp6) give each socket's local port and inode; the /proc/<pid>/fd
// links name the process holding each socket inode.

#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/procinfo/resolver.h"

namespace dravo::procinfo {
namespace {

// An address of the tables in the 16-byte form (IPv4 mapped), so that an IPv4 client is found in
// either family.
std::array<std::uint8_t, 16> Mapped(int family, const void* raw) {
  std::array<std::uint8_t, 16> out{};
  if (family == AF_INET) {
    out[10] = 0xff;
    out[11] = 0xff;
    std::memcpy(out.data() + 12, raw, 4);
  } else {
    std::memcpy(out.data(), raw, 16);
  }
  return out;
}

// Whether a row of the tables is the client's end of the connection: the client's own address
// and port, the port it connected to when known, and the proxy's listening address when the
// proxy listens on one (on a wildcard address any local one answers).
bool IsConnection(const Connection& c, const std::array<std::uint8_t, 16>& src, std::uint32_t sport,
                  const std::array<std::uint8_t, 16>& dst, std::uint32_t dport) {
  if (sport != c.client_port || src != c.client_ip.Bytes16()) return false;
  if (c.server_port != 0 && dport != c.server_port) return false;
  return !c.server_ip || dst == c.server_ip->Bytes16();
}

// The inode of the one matching row; 0 when none, when several do (the connection is not told
// apart) or when the one is orphaned (its program has closed it).
class Match {
 public:
  void See(std::uint64_t inode) {
    ++rows_;
    inode_ = inode;
  }
  std::uint64_t Inode() const { return rows_ == 1 ? inode_ : 0; }

 private:
  int rows_ = 0;
  std::uint64_t inode_ = 0;
};

// Asks the kernel's socket diagnostics; `each` sees every answered row. False when the kernel
// does not answer (no such family, or no diagnostics at all).
template <class Each>
bool Diag(const inet_diag_req_v2& req, bool dump, Each each) {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return false;
  struct {
    nlmsghdr head;
    inet_diag_req_v2 req;
  } ask{};
  ask.head.nlmsg_len = sizeof ask;
  ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.head.nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0));
  ask.req = req;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    ::close(fd);
    return false;
  }
  bool answered = false;
  alignas(nlmsghdr) char buf[16384];
  bool done = false;
  while (!done) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    int left = static_cast<int>(n);
    for (auto* head = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(head, left);
         head = NLMSG_NEXT(head, left)) {
      if (head->nlmsg_type == NLMSG_DONE) {
        answered = true;
        done = true;
        break;
      }
      if (head->nlmsg_type == NLMSG_ERROR) {
        // A single socket asked for and not found is an answer too.
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(head));
        answered = !dump && error->error == -ENOENT;
        done = true;
        break;
      }
      answered = true;
      each(*static_cast<const inet_diag_msg*>(NLMSG_DATA(head)));
      if (!dump) done = true;
    }
  }
  ::close(fd);
  return answered;
}

// The client's end of the connection in one family's table, none when the kernel does not
// answer.
bool DiagConnection(int family, const Connection& c, Match& match) {
  inet_diag_req_v2 req{};
  req.sdiag_family = static_cast<std::uint8_t>(family);
  req.sdiag_protocol = IPPROTO_TCP;
  constexpr unsigned kListen = 10;  // TCP_LISTEN of the kernel's state numbers
  req.idiag_states = ~(1u << kListen);
  // Rows without an inode (time-wait, orphaned) count: one of them is still the connection.
  return Diag(req, true, [&](const inet_diag_msg& row) {
    if (IsConnection(c, Mapped(family, row.id.idiag_src), ntohs(row.id.idiag_sport),
                     Mapped(family, row.id.idiag_dst), ntohs(row.id.idiag_dport))) {
      match.See(row.idiag_inode);
    }
  });
}

// The one socket of a connection both of whose ends are known, looked up by the kernel without
// walking its tables; 0 when there is none.
std::uint64_t ExactInode(const network::Address& client_ip, std::uint32_t client_port,
                         const network::Address& server_ip, std::uint32_t server_port) {
  inet_diag_req_v2 req{};
  req.sdiag_family = static_cast<std::uint8_t>(client_ip.Is4() ? AF_INET : AF_INET6);
  req.sdiag_protocol = IPPROTO_TCP;
  req.idiag_states = ~0u;
  req.id.idiag_sport = htons(static_cast<std::uint16_t>(client_port));
  req.id.idiag_dport = htons(static_cast<std::uint16_t>(server_port));
  std::string_view src = client_ip.Bytes();
  std::string_view dst = server_ip.Bytes();
  std::memcpy(req.id.idiag_src, src.data(), src.size());
  std::memcpy(req.id.idiag_dst, dst.data(), dst.size());
  req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  std::uint64_t found = 0;
  Diag(req, false, [&](const inet_diag_msg& row) { found = row.idiag_inode; });
  return found;
}

// "0100007F:1F90" of /proc/net/tcp (each 32-bit word of the address in host order) or its
// 32-digit IPv6 form.
bool ParseTableEnd(std::string_view text, std::array<std::uint8_t, 16>& ip, std::uint32_t& port) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view hex = text.substr(0, colon);
  if (hex.size() != 8 && hex.size() != 32) return false;
  std::uint8_t raw[16];
  for (std::size_t word = 0; word < hex.size() / 8; ++word) {
    std::uint32_t value = 0;
    auto r = std::from_chars(hex.data() + word * 8, hex.data() + word * 8 + 8, value, 16);
    if (r.ec != std::errc()) return false;
    std::memcpy(raw + word * 4, &value, 4);
  }
  ip = Mapped(hex.size() == 8 ? AF_INET : AF_INET6, raw);
  const std::string_view digits = text.substr(colon + 1);
  return std::from_chars(digits.data(), digits.data() + digits.size(), port, 16).ec == std::errc();
}

// The same from /proc/net/tcp{,6}, whose rows look like
// "  0: 0100007F:1F90 0100007F:D431 01 ... uid timeout inode ...".
void TableConnection(const Connection& c, Match& match) {
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmit, uid, timeout, inode;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmit >> uid >>
            timeout >> inode)) {
        continue;
      }
      if (state == "0A") continue;  // listening
      std::array<std::uint8_t, 16> src{}, dst{};
      std::uint32_t sport = 0, dport = 0;
      std::uint64_t node = 0;
      if (!ParseTableEnd(local, src, sport) || !ParseTableEnd(remote, dst, dport)) continue;
      if (std::from_chars(inode.data(), inode.data() + inode.size(), node).ec != std::errc()) {
        continue;
      }
      if (IsConnection(c, src, sport, dst, dport)) match.See(node);
    }
  }
}

}  // namespace

std::uint64_t SocketInode(const Connection& c) {
  if (c.server_ip && c.server_port != 0) {
    const network::Address client = c.client_ip.Unmap();
    const network::Address server = c.server_ip->Unmap();
    // The kernel finds a socket only in its own family's table.
    if (client.Is4() == server.Is4())
      return ExactInode(client, c.client_port, server, c.server_port);
  }
  Match match;
  for (int family : {AF_INET, AF_INET6}) {
    if (!DiagConnection(family, c, match)) {
      Match table;
      TableConnection(c, table);
      return table.Inode();
    }
  }
  return match.Inode();
}

std::vector<std::uint32_t> Processes() {
  std::vector<std::uint32_t> pids;
  DIR* proc = ::opendir("/proc");
  if (!proc) return pids;
  while (dirent* entry = ::readdir(proc)) {
    std::uint32_t pid = 0;
    std::string_view name = entry->d_name;
    auto r = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (r.ec == std::errc() && r.ptr == name.data() + name.size()) pids.push_back(pid);
  }
  ::closedir(proc);
  return pids;
}

Held Holds(std::uint32_t pid, std::uint64_t inode) {
  Held held;
  std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd/";
  DIR* fds = ::opendir(fd_dir.c_str());
  if (!fds) return held;
  std::string wanted = "socket:[" + std::to_string(inode) + "]";
  while (dirent* fd = ::readdir(fds)) {
    if (fd->d_name[0] == '.') continue;
    char target[64];
    ssize_t n = ::readlink((fd_dir + fd->d_name).c_str(), target, sizeof target);
    if (n <= 0) continue;
    std::string_view link(target, static_cast<std::size_t>(n));
    if (!link.starts_with("socket:[")) continue;
    held.sockets = true;
    if (link == wanted) {
      held.inode = true;
      break;
    }
  }
  ::closedir(fds);
  return held;
}

std::string ProcessName(std::uint32_t pid) {
  std::string base = "/proc/" + std::to_string(pid);
  char buf[4096];
  std::string name;
  ssize_t n = ::readlink((base + "/exe").c_str(), buf, sizeof buf - 1);
  if (n > 0) {
    std::string exe(buf, static_cast<std::size_t>(n));
    if (exe.ends_with(" (deleted)")) exe.resize(exe.size() - 10);
    name = exe.substr(exe.rfind('/') + 1);
  } else {
    std::ifstream comm(base + "/comm");
    std::getline(comm, name);
  }
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace dravo::procinfo
