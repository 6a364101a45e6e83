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

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/procinfo/resolver.h"

namespace dravo::procinfo {
namespace {

bool LoopbackSource(const inet_diag_msg& row) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(row.id.idiag_src);
  if (row.idiag_family == AF_INET) return bytes[0] == 127;
  static constexpr unsigned char kOne[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(bytes, kOne, 16) == 0 ||
         (std::memcmp(bytes, kMapped, 12) == 0 && bytes[12] == 127);
}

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

// The inode of a loopback TCP socket of one family bound to `port`: 0 when there is none, none
// when the kernel does not answer.
std::optional<std::uint64_t> DiagInode(int family, std::uint32_t port) {
  inet_diag_req_v2 req{};
  req.sdiag_family = static_cast<std::uint8_t>(family);
  req.sdiag_protocol = IPPROTO_TCP;
  constexpr unsigned kListen = 10;  // TCP_LISTEN of the kernel's state numbers
  req.idiag_states = ~(1u << kListen);
  std::uint64_t found = 0;
  // Time-wait rows have no inode; the dump is read to its end either way.
  bool answered = Diag(req, true, [&](const inet_diag_msg& row) {
    if (ntohs(row.id.idiag_sport) == port && row.idiag_inode != 0 && LoopbackSource(row)) {
      found = row.idiag_inode;
    }
  });
  if (!answered) return std::nullopt;
  return found;
}

// The one socket from `ip`:`port` to the same address's `server_port`, looked up by the kernel
// without walking its tables; 0 when there is none.
std::uint64_t ExactInode(const network::Address& ip, std::uint32_t port,
                         std::uint32_t server_port) {
  inet_diag_req_v2 req{};
  req.sdiag_family = static_cast<std::uint8_t>(ip.Is4() ? AF_INET : AF_INET6);
  req.sdiag_protocol = IPPROTO_TCP;
  req.idiag_states = ~0u;
  req.id.idiag_sport = htons(static_cast<std::uint16_t>(port));
  req.id.idiag_dport = htons(static_cast<std::uint16_t>(server_port));
  std::string_view bytes = ip.Bytes();
  std::memcpy(req.id.idiag_src, bytes.data(), bytes.size());
  std::memcpy(req.id.idiag_dst, bytes.data(), bytes.size());
  req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  std::uint64_t found = 0;
  Diag(req, false, [&](const inet_diag_msg& row) { found = row.idiag_inode; });
  return found;
}

// The same from /proc/net/tcp{,6}, whose rows look like
// "  0: 0100007F:1F90 00000000:0000 01 ... uid timeout inode ...".
std::uint64_t TableInode(std::uint32_t port) {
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
      auto colon = local.rfind(':');
      if (colon == std::string::npos || state == "0A") continue;  // 0A: listening
      std::uint32_t row_port = 0;
      std::uint64_t node = 0;
      auto p = std::from_chars(local.data() + colon + 1, local.data() + local.size(), row_port, 16);
      auto n = std::from_chars(inode.data(), inode.data() + inode.size(), node);
      if (p.ec == std::errc() && n.ec == std::errc() && row_port == port && node != 0) return node;
    }
  }
  return 0;
}

}  // namespace

std::uint64_t SocketInode(const network::Address& ip, std::uint32_t port,
                          std::uint32_t server_port) {
  if (server_port != 0) {
    if (std::uint64_t inode = ExactInode(ip.Unmap(), port, server_port); inode != 0) return inode;
  }
  for (int family : {AF_INET, AF_INET6}) {
    auto found = DiagInode(family, port);
    if (!found) return TableInode(port);
    if (*found != 0) return *found;
  }
  return 0;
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
