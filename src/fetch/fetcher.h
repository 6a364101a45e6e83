#pragma once

// Downloads one document (an OpenAPI or Swagger file, a collection) that the user named by URL,
// for an import to read as if it were a file. Web pages, documents over 16 MiB and long redirect
// chains are refused; nothing is recorded: a download is not an exchange.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/context.h"
#include "fetch/error.h"

namespace dravo::fetch {

struct Document {
  std::string body;
  std::string url;           // the final URL, after redirects, without a fragment
  std::string content_type;  // as the server sent it, possibly empty
  std::string name;          // the file name from the final URL's path, possibly empty
};

// The client's limits; tests shorten the times.
struct Limits {
  std::chrono::milliseconds connect{10'000};  // one dial with its TLS handshake
  std::chrono::milliseconds whole{kTimeoutSeconds * 1000};
  std::int64_t max_bytes = std::int64_t{kMaxMegabytes} << 20;
};

class Fetcher {
 public:
  static Fetcher New(std::string user_agent, Limits limits = {});

  // Safe from several threads at once: the fetcher is never changed after New.
  std::expected<Document, Error> Fetch(const base::Context& ctx, std::string_view url) const;

  const std::string& UserAgent() const { return user_agent_; }

 private:
  Fetcher(std::string user_agent, Limits limits)
      : user_agent_(std::move(user_agent)), limits_(limits) {}
  std::string user_agent_;
  Limits limits_;
};

}  // namespace dravo::fetch
