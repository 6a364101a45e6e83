#include "proxy/plain_reply.h"

#include <string>

#include "proxy/net.h"

namespace dravo::proxy {

Task<void> PlainReply(ResponseWriter& writer, int status, std::string_view message) {
  traffic::Header& header = writer.header();
  std::string body(message);
  body += '\n';
  DeleteHeader(header, "Transfer-Encoding");
  SetHeader(header, "Content-Length", std::to_string(body.size()));
  SetHeader(header, "Content-Type", "text/plain; charset=utf-8");
  SetHeader(header, "X-Content-Type-Options", "nosniff");
  writer.WriteHeader(status);
  co_await writer.Finish(body);
}

}  // namespace dravo::proxy
