#include "platform/updater/http.h"

#include <curl/curl.h>

#include "base/strings.h"
#include "platform/libcurl/easy.h"

namespace dravo::updater::detail {

namespace {

struct Transfer {
  const Sink* sink = nullptr;
  CURL* curl = nullptr;
  Answer answer;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    line = base::TrimSpace(line);
    const auto blank = line.find(' ');
    t->answer.status_line =
        blank == std::string_view::npos ? "" : std::string(base::TrimSpace(line.substr(blank + 1)));
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (!(*t->sink)(status, std::string_view(data, size * count))) {
    t->answer.stopped = true;
    return 0;
  }
  return size * count;
}

}  // namespace

l10n::Result<Answer> Get(const base::Context& ctx, const std::string& url,
                         const std::vector<std::string>& headers, const Sink& sink,
                         std::chrono::milliseconds timeout) {
  auto easy = libcurl::Easy::New(ctx);
  if (!easy) return std::unexpected(l10n::Error::Plain("couldn't start a transfer"));
  CURL* curl = easy->get();
  Transfer transfer{.sink = &sink, .curl = curl, .answer = {}};
  libcurl::HeaderList list;
  for (const std::string& header : headers) list.Append(header);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
  if (timeout.count() > 0)
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.answer.stopped)) {
    if (ctx.Cancelled())
      return std::unexpected(l10n::Error::New("platform.updater.error.canceled"));
    return std::unexpected(l10n::Error::Plain(curl_easy_strerror(code)));
  }
  if (transfer.answer.status_line.empty())
    transfer.answer.status_line = std::to_string(transfer.answer.status);
  return transfer.answer;
}

}  // namespace dravo::updater::detail
