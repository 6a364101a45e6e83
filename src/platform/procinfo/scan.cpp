// The connection tables of Linux: /proc/net/tcp and /proc/net/tcp6 give each socket's local port
// and inode; the /proc/<pid>/fd links name the process holding each socket inode.

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "platform/procinfo/resolver.h"

namespace dravo::procinfo {
namespace {

struct Row {
  std::uint32_t port;
  std::uint64_t inode;
};

// Rows look like "  0: 0100007F:1F90 00000000:0000 0A ... uid timeout inode ...".
std::vector<Row> Table(const char* path) {
  std::vector<Row> rows;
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
    if (colon == std::string::npos) continue;
    std::uint32_t port = 0;
    std::uint64_t node = 0;
    auto p = std::from_chars(local.data() + colon + 1, local.data() + local.size(), port, 16);
    auto n = std::from_chars(inode.data(), inode.data() + inode.size(), node);
    if (p.ec != std::errc() || n.ec != std::errc() || port == 0) continue;
    rows.push_back({port, node});
  }
  return rows;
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

// Socket inode to the first process found holding it.
std::unordered_map<std::uint64_t, std::uint32_t> SocketOwners() {
  std::unordered_map<std::uint64_t, std::uint32_t> owners;
  DIR* proc = ::opendir("/proc");
  if (!proc) return owners;
  while (dirent* entry = ::readdir(proc)) {
    std::uint32_t pid = 0;
    std::string_view name = entry->d_name;
    auto r = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (r.ec != std::errc() || r.ptr != name.data() + name.size()) continue;
    std::string fd_dir = "/proc/" + std::string(name) + "/fd";
    DIR* fds = ::opendir(fd_dir.c_str());
    if (!fds) continue;
    while (dirent* fd = ::readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      char target[64];
      ssize_t n = ::readlink((fd_dir + "/" + fd->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      std::string_view link(target, static_cast<std::size_t>(n));
      if (!link.starts_with("socket:[") || !link.ends_with("]")) continue;
      std::uint64_t inode = 0;
      auto digits = link.substr(8, link.size() - 9);
      if (std::from_chars(digits.data(), digits.data() + digits.size(), inode).ec == std::errc()) {
        owners.emplace(inode, pid);
      }
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return owners;
}

}  // namespace

PortMap Scan() {
  PortMap ports;
  auto sockets = SocketOwners();
  std::unordered_map<std::uint32_t, std::string> names;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    for (const Row& row : Table(table)) {
      auto owner = sockets.find(row.inode);
      if (owner == sockets.end()) continue;
      auto name = names.find(owner->second);
      if (name == names.end())
        name = names.emplace(owner->second, ProcessName(owner->second)).first;
      ports[row.port] = Owner{owner->second, name->second};
    }
  }
  return ports;
}

}  // namespace dravo::procinfo
