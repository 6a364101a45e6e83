#pragma once

// Downloads of the published root stores through a cache folder that outlives the process.
//
// Each address has one file in the folder, named by the first 12 bytes of the SHA-256 of the
// address as 24 lowercase hexadecimal digits, holding the body exactly as downloaded. A copy is
// used while it is at most 64 MiB and still parses; nothing expires by time. Downloads verify the
// server's certificate and name against the system store, follow no redirect and speak https
// only (http as well to the loopback address of VARNHOLT_ROOT_SOURCES).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "l10n/error.h"
#include "platform/libcurl/get.h"

namespace dravo::rootstores {

struct Fetched {
  std::string data;
  base::Time fetched_at;                   // the download, or the cached copy's modification time
  std::optional<l10n::Error> refresh_err;  // the failed download whose cached copy was used
};

// Whether downloaded or cached bytes are usable.
using ParseCheck = std::function<l10n::Result<void>(std::string_view data)>;

class Fetcher {
 public:
  // Two clients tried in order, each with 45 s for a request: the first with libcurl's usual
  // connection; the second over IPv4 only, 20 s to a connection with TLS, 15 s from the request
  // to the response headers and connections at most 90 s old. Both take the proxy from the
  // environment and attempt HTTP/2. The second is tried only after a transport failure of the
  // first while the context lives, never after an HTTP status or bad content.
  Fetcher(std::filesystem::path dir, bool refresh, std::string user_agent);

  const std::filesystem::path& Dir() const { return dir_; }
  bool Refresh() const { return refresh_; }
  const std::string& UserAgent() const { return user_agent_; }

  // Trust only the roots of this PEM file (tests), in place of the system store.
  void TrustOnlyForTests(const std::string& ca_file);

  // The cached copy when usable and no refresh is asked for; otherwise a download that parses,
  // saved over the copy. A failed download or parse falls back to a usable copy, with the
  // failure as refresh_err, unless the context has ended.
  l10n::Result<Fetched> Get(const base::Context& ctx, const std::string& address,
                            const ParseCheck& parse) const;

  // The cache file of an address.
  std::filesystem::path CachePath(std::string_view address) const;

 private:
  l10n::Result<std::string> Download(const base::Context& ctx, const std::string& address) const;

  std::filesystem::path dir_;
  bool refresh_ = false;
  std::string user_agent_;
  std::vector<libcurl::GetOptions> clients_;
};

// The parsed value beside what was fetched.
template <class T>
struct Parsed {
  T value;
  Fetched fetched;
};

// Get, keeping the value of the last parse that succeeded (the cached copy's when a refreshed
// download does not parse).
template <class T>
l10n::Result<Parsed<T>> FetchParsed(const base::Context& ctx, const Fetcher& fetcher,
                                    const std::string& address,
                                    const std::function<l10n::Result<T>(std::string_view)>& parse) {
  std::optional<T> value;
  auto fetched = fetcher.Get(ctx, address, [&](std::string_view data) -> l10n::Result<void> {
    auto parsed = parse(data);
    if (!parsed) return std::unexpected(parsed.error());
    value = std::move(*parsed);
    return {};
  });
  if (!fetched) return std::unexpected(fetched.error());
  return Parsed<T>{std::move(*value), std::move(*fetched)};
}

}  // namespace dravo::rootstores
