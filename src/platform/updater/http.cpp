#include "platform/updater/http.h"

#include "platform/libcurl/get.h"

namespace dravo::updater::detail {

l10n::Result<Answer> Get(const base::Context& ctx, const std::string& url,
                         const std::vector<std::string>& headers, const Sink& sink,
                         std::chrono::milliseconds timeout) {
  libcurl::GetOptions options;
  options.headers = headers;
  options.timeout = timeout;
  options.follow_https_redirects = true;
  options.http2 = true;
  auto answer = libcurl::Get(ctx, url, sink, options);
  if (!answer) {
    if (ctx.Cancelled())
      return std::unexpected(l10n::Error::New("platform.updater.error.canceled"));
    return std::unexpected(answer.error());
  }
  return Answer{.status = answer->status,
                .status_line = std::move(answer->status_line),
                .stopped = answer->stopped};
}

}  // namespace dravo::updater::detail
