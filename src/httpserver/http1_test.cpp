#include "httpserver/http1.h"

#include <gtest/gtest.h>

#include "domain/traffic/status.h"

namespace dravo::httpserver {
namespace {

// Feeds a message a few bytes at a time, as a socket would, and collects the body.
template <bool kRequest>
error_code Feed(Parser<kRequest>& parser, std::string_view bytes, std::size_t step,
                std::string& body) {
  std::string pending;
  char out[7];
  for (std::size_t i = 0; i < bytes.size() || !pending.empty();) {
    if (i < bytes.size()) {
      pending.append(bytes.substr(i, step));
      i += step;
    }
    while (!pending.empty() && !parser.is_done()) {
      parser.SetBodyBuffer(out, sizeof out);
      error_code ec;
      std::size_t used = parser.put(asio::buffer(pending), ec);
      pending.erase(0, used);
      body.append(out, parser.placed());
      if (ec == http::error::need_more) break;
      if (ec == http::error::need_buffer) continue;
      if (ec) return ec;
      if (used == 0 && parser.placed() == 0) break;
    }
    if (parser.is_done()) break;
  }
  return {};
}

TEST(HTTP1, ChunkedRequestWithTrailersArrivingInPieces) {
  std::string message =
      "POST http://api.test/upload HTTP/1.1\r\nhost: api.test\r\ncontent-type: text/plain\r\n"
      "x-multi: 1\r\nX-MULTI: 2\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\nx-checksum: abc\r\n\r\n";
  for (std::size_t step : {1u, 3u, 1000u}) {
    SCOPED_TRACE(step);
    RequestParser parser;
    std::string body;
    ASSERT_FALSE(Feed(parser, message, step, body));
    ASSERT_TRUE(parser.is_done());
    EXPECT_EQ(parser.method, "POST");
    EXPECT_EQ(parser.target, "http://api.test/upload");
    EXPECT_EQ(parser.version, 11);
    EXPECT_EQ(parser.host_fields, 1);
    EXPECT_EQ(parser.header["Content-Type"], std::vector<std::string>{"text/plain"});
    EXPECT_EQ(parser.header["X-Multi"], (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(body, "hello world");
    EXPECT_EQ(parser.trailers, (traffic::Header{{"X-Checksum", {"abc"}}}));
    EXPECT_TRUE(parser.chunked());
  }
}

TEST(HTTP1, MalformedAndOversizedHeadsAreRefused) {
  std::string body;
  RequestParser smuggled;
  EXPECT_TRUE(Feed(smuggled,
                   "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
                   1000, body));
  RequestParser huge;
  std::string head =
      "GET / HTTP/1.1\r\nHost: a\r\nX: " + std::string(kMaxRequestHead, 'a') + "\r\n\r\n";
  EXPECT_EQ(Feed(huge, head, head.size(), body), http::error::header_limit);
}

TEST(HTTP1, ResponseOfHeadHasNoBody) {
  ResponseParser parser;
  parser.skip(true);
  std::string body;
  ASSERT_FALSE(Feed(parser, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", 1000, body));
  EXPECT_TRUE(parser.is_done());
  EXPECT_EQ(parser.status, 200);
  EXPECT_EQ(body, "");
}

TEST(HTTP1, WrittenHeadsAndChunks) {
  traffic::Header header{
      {"Content-Length", {"3"}}, {"Accept", {"a", "b"}}, {"X-Inject", {"v\r\nEvil: 1"}}};
  EXPECT_EQ(RequestHead("GET", "/p?q", "api.test:81", header),
            "GET /p?q HTTP/1.1\r\nHost: api.test:81\r\nAccept: a\r\nAccept: b\r\n"
            "Content-Length: 3\r\nX-Inject: v  Evil: 1\r\n\r\n");
  EXPECT_EQ(ResponseHead(204, {}), "HTTP/1.1 204 No Content\r\n\r\n");
  EXPECT_EQ(ResponseHead(799, {}), "HTTP/1.1 799 status code 799\r\n\r\n");
  EXPECT_EQ(ChunkHeader(255), "ff\r\n");
  EXPECT_EQ(LastChunk({{"X-Sum", {"1"}}}), "0\r\nX-Sum: 1\r\n\r\n");
  EXPECT_EQ(ContentLength({{"Content-Length", {"123"}}}), 123);
  EXPECT_EQ(ContentLength({{"Content-Length", {"-1"}}}), std::nullopt);
  EXPECT_FALSE(BodyAllowed(304));
  EXPECT_FALSE(BodyAllowed(101));
  EXPECT_TRUE(BodyAllowed(200));
}

// Status lines keep the phrases Beast knows, and the text for codes it does not.
TEST(ReasonPhraseTest, SameAsBeastForEveryCode) {
  for (int status = 0; status < 1000; ++status) {
    auto known = http::int_to_status(static_cast<unsigned>(status));
    std::string want = "status code " + std::to_string(status);
    if (known != http::status::unknown) {
      auto text = http::obsolete_reason(known);
      want.assign(text.data(), text.size());
    }
    EXPECT_EQ(traffic::ReasonPhrase(status), want);
  }
}

}  // namespace
}  // namespace dravo::httpserver
