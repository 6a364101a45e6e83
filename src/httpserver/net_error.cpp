#include "httpserver/net_error.h"

#include <cctype>

namespace dravo::httpserver {
namespace {

std::string LowerFirst(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string Render(const NetFailure& f) {
  switch (f.kind) {
    case NetFailure::Kind::kResolve:
      return "lookup " + f.host + ": " + (f.detail.empty() ? "no such host" : f.detail);
    case NetFailure::Kind::kCancelled:
      return "context canceled";
    default:
      break;
  }
  std::string text = f.op;
  if (!f.host.empty()) text += (text.empty() ? "" : " ") + f.host;
  if (!f.detail.empty()) text += (text.empty() ? "" : ": ") + f.detail;
  return text;
}

// The system's text for a code, as network errors are usually written ("connection refused").
std::string SystemText(const error_code& ec) { return LowerFirst(ec.message()); }

}  // namespace

l10n::Error NetError(NetFailure failure) {
  return l10n::Error::WithDetail<NetFailure>(std::move(failure), Render);
}

l10n::Error Cancelled() {
  NetFailure f;
  f.kind = NetFailure::Kind::kCancelled;
  return NetError(std::move(f));
}

l10n::Error TimedOut(std::string_view op, std::string_view address) {
  NetFailure f;
  f.kind = NetFailure::Kind::kTimeout;
  f.op = op;
  f.host = address;
  f.detail = "i/o timeout";
  return NetError(std::move(f));
}

l10n::Error FromCode(const error_code& ec, std::string_view op, std::string_view address) {
  NetFailure f;
  f.op = op;
  f.host = address;
  if (ec == asio::error::operation_aborted) return Cancelled();
  if (ec.category() == asio::error::get_netdb_category() ||
      ec.category() == asio::error::get_addrinfo_category()) {
    f.kind = NetFailure::Kind::kResolve;
    f.detail = ec == asio::error::host_not_found || ec == asio::error::host_not_found_try_again ||
                       ec == asio::error::no_data
                   ? "no such host"
                   : SystemText(ec);
    return NetError(std::move(f));
  }
  if (ec == asio::error::timed_out || ec == beast::error::timeout) {
    f.kind = NetFailure::Kind::kTimeout;
    f.detail = "i/o timeout";
    return NetError(std::move(f));
  }
  if (ec == http::error::end_of_stream || ec == asio::error::eof) {
    return l10n::Error::Plain("EOF");
  }
  if (ec == http::error::partial_message) return l10n::Error::Plain("unexpected EOF");
  if (ec.category() == asio::error::get_ssl_category() ||
      ec.category() == asio::ssl::error::get_stream_category()) {
    return l10n::Error::Plain("tls: " + ec.message());
  }
  if (ec.category() == boost::system::system_category() ||
      ec.category() == boost::system::generic_category()) {
    f.kind = NetFailure::Kind::kNetwork;
    std::string inner = op == "dial" ? "connect" : std::string(op);
    f.detail = inner + ": " + SystemText(ec);
    return NetError(std::move(f));
  }
  return l10n::Error::Plain(ec.message());
}

}  // namespace dravo::httpserver
