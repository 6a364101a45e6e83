#include "platform/rootstores/fetcher.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <stdlib.h>
#include <unistd.h>

#include "base/strings.h"
#include "platform/libcurl/loopback.h"
#include "platform/rootstores/errors.h"
#include "platform/rootstores/sources.h"
#include "platform/safefs/safefs.h"

namespace dravo::rootstores {

namespace {

using namespace std::chrono_literals;

struct Attempt {
  l10n::Result<std::string> body;
  bool final = false;
};

std::string CacheName(std::string_view address) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(address.data()), address.size(), digest);
  return base::HexLower(digest, 12);
}

struct Copy {
  std::string data;
  base::Time modified;
};

std::optional<Copy> ReadCopy(const std::filesystem::path& path, const ParseCheck& parse) {
  safefs::FileInfo info;
  auto file = safefs::Open(path, &info);
  if (!file || info.size > kLimitBytes) return std::nullopt;
  auto data = file->Read(static_cast<std::size_t>(info.size) + 1);
  if (!data || static_cast<std::int64_t>(data->size()) > kLimitBytes) return std::nullopt;
  if (!parse(*data)) return std::nullopt;
  return Copy{.data = std::move(*data), .modified = info.modified};
}

// Best effort: a copy that cannot be saved leaves the download in use.
void SaveCopy(const std::filesystem::path& dir, const std::filesystem::path& path,
              std::string_view data) {
  if (!safefs::MakeFolders(dir, 0700)) return;
  std::string name = (dir / ".download-XXXXXX").string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return;
  safefs::File file(fd, name);
  const bool written = file.Write(data).has_value() && file.Close().has_value();
  if (!written || ::rename(name.c_str(), path.c_str()) != 0) ::unlink(name.c_str());
}

Attempt DownloadWith(const base::Context& ctx, const libcurl::GetOptions& client,
                     const std::string& address) {
  std::string body;
  bool too_large = false;
  auto answer = libcurl::Get(
      ctx, address,
      [&](long status, std::string_view data) {
        if (status != 200) return false;
        if (body.size() + data.size() > static_cast<std::size_t>(kLimitBytes)) {
          too_large = true;
          return false;
        }
        body.append(data);
        return true;
      },
      client);
  // Sending, connecting and reading the body are worth another client.
  if (!answer) return Attempt{.body = std::unexpected(answer.error()), .final = false};
  if (answer->status != 200)
    return Attempt{.body = std::unexpected(NewStatusError(answer->status, answer->status_line)),
                   .final = true};
  if (too_large) {
    return Attempt{.body = std::unexpected(NewFormatError(
                       l10n::Error::New("platform.truststores.error.response-larger-than-mb",
                                        {{"megabytes", kLimitMegabytes}}))),
                   .final = true};
  }
  return Attempt{.body = std::move(body), .final = true};
}

}  // namespace

Fetcher::Fetcher(std::filesystem::path dir, bool refresh, std::string user_agent)
    : dir_(std::move(dir)), refresh_(refresh), user_agent_(std::move(user_agent)) {
  libcurl::GetOptions first;
  first.timeout = 45s;
  first.connect = 30s;
  first.http2 = true;
  first.allow_http = false;
  libcurl::GetOptions second = first;
  second.ipv4_only = true;
  second.connect = 20s;
  second.first_header = 15s;
  second.max_connection_age = 90s;
  for (libcurl::GetOptions* client : {&first, &second}) {
    if (!user_agent_.empty()) client->headers.push_back("User-Agent: " + user_agent_);
  }
  clients_ = {std::move(first), std::move(second)};
}

void Fetcher::TrustOnlyForTests(const std::string& ca_file) {
  for (libcurl::GetOptions& client : clients_) client.ca_file = ca_file;
}

std::filesystem::path Fetcher::CachePath(std::string_view address) const {
  return dir_ / CacheName(address);
}

l10n::Result<std::string> Fetcher::Download(const base::Context& ctx,
                                            const std::string& address) const {
  // Plain http only to the tests' own loopback server.
  const bool http = CurrentSources().overridden && !libcurl::LoopbackAddress(address).empty();
  std::optional<l10n::Error> last;
  for (const libcurl::GetOptions& options : clients_) {
    libcurl::GetOptions client = options;
    client.allow_http = http;
    Attempt attempt = DownloadWith(ctx, client, address);
    if (attempt.body) return std::move(*attempt.body);
    if (ctx.Done()) return std::unexpected(l10n::ContextError(ctx));
    if (attempt.final) return std::unexpected(attempt.body.error());
    last = attempt.body.error();
  }
  return std::unexpected(*last);
}

l10n::Result<Fetched> Fetcher::Get(const base::Context& ctx, const std::string& address,
                                   const ParseCheck& parse) const {
  const std::filesystem::path path = CachePath(address);
  std::optional<Copy> copy = ReadCopy(path, parse);
  if (copy && !refresh_)
    return Fetched{
        .data = std::move(copy->data), .fetched_at = copy->modified, .refresh_err = std::nullopt};
  auto body = Download(ctx, address);
  std::optional<l10n::Error> failure;
  if (!body) {
    failure = body.error();
  } else if (auto parsed = parse(*body); !parsed) {
    failure = NewFormatError(parsed.error());
  }
  if (!failure) {
    SaveCopy(dir_, path, *body);
    return Fetched{
        .data = std::move(*body), .fetched_at = base::Now(), .refresh_err = std::nullopt};
  }
  if (!copy || ctx.Done()) return std::unexpected(*failure);
  return Fetched{
      .data = std::move(copy->data), .fetched_at = copy->modified, .refresh_err = failure};
}

}  // namespace dravo::rootstores
