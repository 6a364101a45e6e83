#pragma once

// Names the local program that owns a loopback client connection. Reading the connection tables
// is costly, so a scan is reused for 2 seconds and concurrent lookups share one scan.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/time.h"
#include "l10n/error.h"

namespace dravo::procinfo {

struct Owner {
  std::uint32_t pid = 0;
  std::string name;  // the program's file name without folder and extension; may be empty
  friend bool operator==(const Owner&, const Owner&) = default;
};

using PortMap = std::map<std::uint32_t, Owner>;

// Local TCP port to owner, from the system's connection tables (IPv6 rows win over IPv4 ones).
PortMap Scan();

// The local port of a loopback client address ("127.0.0.1:5000", "[::1]:5000"), if any.
std::optional<std::uint32_t> LocalPort(std::string_view client_address);

class Resolver {
 public:
  using Clock = std::function<base::Time()>;
  using Scanner = std::function<l10n::Result<PortMap>()>;

  Resolver();
  Resolver(Clock now, Scanner scan);
  ~Resolver();
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // The owner of a loopback client connection; remote clients are never looked up.
  std::optional<Owner> Lookup(std::string_view client_address);
  // Lookup's answer when it needs no wait: a client that is not on the loopback (no owner), or a
  // port the last scan, still fresh, saw. False when only a new scan can tell.
  bool TryLookup(std::string_view client_address, std::optional<Owner>& owner);

 private:
  struct Flight {
    std::uint64_t number = 0;
    bool done = false;
  };
  std::shared_ptr<Flight> Launch();  // with mu_ held
  std::optional<Owner> Await(std::uint32_t port, std::uint64_t launched);

  Clock now_;
  Scanner scan_;
  std::mutex mu_;
  std::condition_variable done_cv_;
  PortMap owners_;
  std::optional<base::Time> scanned_;
  std::uint64_t started_ = 0;
  std::shared_ptr<Flight> flight_;
  std::jthread worker_;
};

}  // namespace dravo::procinfo
