// The one-time addresses: a staged file downloaded once, a chosen file uploaded once into the
// place made for it, or the chooser's cancellation.

#include <fcntl.h>
#include <unistd.h>

#include <boost/beast/http/file_body.hpp>

#include "base/percent.h"
#include "desktop/bridge/server.h"

namespace dravo::bridge {
namespace {

template <class Body>
void Common(http::response<Body>& response, unsigned version) {
  response.version(version);
  response.keep_alive(false);
  response.set(http::field::cache_control, "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
}

// `allow`, for a 405: the methods the address takes.
Task<> Reply(beast::tcp_stream& stream, unsigned version, http::status status,
             std::string_view allow = {}) {
  http::response<http::empty_body> response;
  Common(response, version);
  response.result(status);
  if (!allow.empty()) response.set(http::field::allow, allow);
  response.prepare_payload();
  co_await http::async_write(stream, response, kUse);
}

// The head of the download without its body; the address stays offered.
Task<> DownloadHead(beast::tcp_stream& stream, unsigned version, const DownloadOffer& offer) {
  beast::error_code ec;
  beast::file file;
  file.open(offer.path.c_str(), beast::file_mode::scan, ec);
  const std::uint64_t bytes = ec ? 0 : file.size(ec);
  if (ec) {
    co_await Reply(stream, version, http::status::gone);
    co_return;
  }
  http::response<http::empty_body> response;
  Common(response, version);
  response.result(http::status::ok);
  response.set(http::field::content_type, "application/octet-stream");
  response.set(http::field::content_disposition, AttachmentDisposition(offer.file_name));
  response.content_length(bytes);
  http::response_serializer<http::empty_body> head(response);
  co_await http::async_write_header(stream, head, kUse);
}

Task<> Download(beast::tcp_stream& stream, unsigned version, const DownloadOffer& offer) {
  http::response<http::file_body> response;
  Common(response, version);
  beast::error_code ec;
  response.body().open(offer.path.c_str(), beast::file_mode::scan, ec);
  if (ec) {
    co_await Reply(stream, version, http::status::gone);
    co_return;
  }
  response.result(http::status::ok);
  response.set(http::field::content_type, "application/octet-stream");
  response.set(http::field::content_disposition, AttachmentDisposition(offer.file_name));
  response.prepare_payload();
  co_await http::async_write(stream, response, kUse);
}

// The body into a file made for it; the end that the offer is told.
Task<UploadEnd> Upload(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                       http::request_parser<http::empty_body>& head, const UploadOffer& offer) {
  if (auto length = head.content_length(); length && *length > offer.max_bytes) {
    co_return UploadEnd::kTooLarge;
  }
  int fd = ::open(offer.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) co_return UploadEnd::kFailed;
  http::request_parser<http::file_body> parser(std::move(head));
  parser.body_limit(offer.max_bytes);
  beast::file file;
  file.native_handle(fd);
  beast::error_code ec;
  parser.get().body().reset(std::move(file), ec);
  // The idle deadline, renewed as the body arrives: a large file may take minutes, not a stall.
  beast::error_code read_ec;
  while (!read_ec && !parser.is_done()) {
    stream.expires_after(kIdleTimeout);
    std::tie(read_ec, std::ignore) = co_await http::async_read_some(stream, buffer, parser, kUse);
  }
  parser.get().body().close();
  if (read_ec) {
    ::unlink(offer.path.c_str());
    co_return read_ec == http::error::body_limit ? UploadEnd::kTooLarge : UploadEnd::kFailed;
  }
  co_return UploadEnd::kStored;
}

}  // namespace

Task<bool> Bridge::Impl::Transfer(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                  http::request_parser<http::empty_body>& head,
                                  const Verdict& verdict) {
  const unsigned version = head.get().version();
  if (!verdict.allowed()) {
    co_await Reply(stream, version, http::status::forbidden);
    co_return false;
  }
  const http::verb method = head.get().method();
  auto offered = options.transfers->Peek(verdict.path);
  if (!offered) {
    co_await Reply(stream, version, http::status::not_found);
    co_return false;
  }
  // Only the GET of a download, and the upload of a chosen file or the chooser's cancellation,
  // use an address up: a HEAD, a browser or a proxy looking first, leaves it to them.
  const auto* download = std::get_if<DownloadOffer>(&*offered);
  const bool uses_up = download != nullptr
                           ? method == http::verb::get
                           : method == http::verb::post || method == http::verb::delete_;
  if (!uses_up) {
    if (download != nullptr && method == http::verb::head) {
      co_await DownloadHead(stream, version, *download);
    } else {
      co_await Reply(stream, version, http::status::method_not_allowed,
                     download != nullptr ? "GET, HEAD" : "POST, DELETE");
    }
    co_return false;
  }
  auto offer = options.transfers->Take(verdict.path);
  if (!offer) {
    co_await Reply(stream, version, http::status::not_found);
    co_return false;
  }
  if (auto* taken = std::get_if<DownloadOffer>(&*offer)) {
    co_await Download(stream, version, *taken);
    if (taken->done) taken->done();
    co_return false;
  }
  auto& upload = std::get<UploadOffer>(*offer);
  UploadEnd end = UploadEnd::kCanceled;
  std::string name;
  if (method == http::verb::post) {
    const auto raw = head.get()[kFileNameHeader];
    name = base::PercentDecode(std::string_view(raw.data(), raw.size())).value_or("");
    end = co_await Upload(stream, buffer, head, upload);
  }
  if (upload.done) upload.done(end, std::move(name));
  const http::status status = end == UploadEnd::kTooLarge ? http::status::payload_too_large
                              : end == UploadEnd::kFailed ? http::status::bad_request
                                                          : http::status::no_content;
  co_await Reply(stream, version, status);
  co_return false;
}

}  // namespace dravo::bridge
