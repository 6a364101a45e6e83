#include "platform/relay/connection_writer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace dravo::relay {
namespace {

// Keeps every write the writer makes to the connection.
class RecordedOutput : public Output {
 public:
  l10n::Result<void> Write(std::string_view bytes) override {
    if (fail_) return std::unexpected(l10n::Error::Plain("broken pipe"));
    writes.emplace_back(bytes);
    return {};
  }
  std::string All() const {
    std::string out;
    for (const auto& w : writes) out += w;
    return out;
  }
  void Break() { fail_ = true; }
  std::vector<std::string> writes;

 private:
  bool fail_ = false;
};

TEST(ConnectionWriterTest, HeadsAndBodies) {
  {
    RecordedOutput out;
    ConnectionWriter w(out, false);
    ASSERT_EQ(w.Write("hello").value(), 5u);
    ASSERT_TRUE(w.Finish());
    EXPECT_EQ(out.All(), "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  }
  {
    RecordedOutput out;
    ConnectionWriter w(out, false);
    ASSERT_TRUE(w.Finish());
    EXPECT_EQ(out.All(), "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n");
  }
  {
    RecordedOutput out;
    ConnectionWriter w(out, false);
    w.Header() = {{"Trailer", {"X-Sum"}}, {"Trailer:X-Sum", {"1"}}, {"Date", {"today"}}};
    w.WriteHeader(204);
    ASSERT_TRUE(w.Finish());
    EXPECT_EQ(out.All(), "HTTP/1.1 204 No Content\r\nDate: today\r\n\r\n");
  }
  {
    RecordedOutput out;
    ConnectionWriter w(out, true);  // HEAD
    w.Header() = {{"Content-Type", {"text/plain"}}};
    w.WriteHeader(200);
    EXPECT_EQ(w.Write("ignored").value(), 7u);
    ASSERT_TRUE(w.Finish());
    EXPECT_EQ(out.All(), "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
  }
  {
    RecordedOutput out;
    ConnectionWriter w(out, false);
    w.Header() = {{"Content-Length", {"3"}}, {"X-B", {"line\r\nbreak "}}, {"A", {"1", "2"}}};
    w.WriteHeader(599);
    w.WriteHeader(500);  // only the first counts
    ASSERT_TRUE(w.Write("abc"));
    ASSERT_TRUE(w.Finish());
    EXPECT_EQ(out.All(),
              "HTTP/1.1 599 Status\r\nA: 1\r\nA: 2\r\nContent-Length: 3\r\nX-B: line  break\r\n"
              "\r\nabc");
  }
}

TEST(ConnectionWriterTest, ChunksFlushedOneByOneWithTrailers) {
  RecordedOutput out;
  ConnectionWriter w(out, false);
  w.Header() = {{"Content-Type", {"text/event-stream"}}, {"Trailer", {"X-Checksum"}}};
  w.WriteHeader(200);
  EXPECT_TRUE(out.writes.empty());  // the head waits in the buffer for the first flush
  FlushingWriter flushing(w);
  for (std::string piece : {"first", "second piece", "third"}) {
    ASSERT_EQ(flushing.Write(piece).value(), piece.size());
    ASSERT_FALSE(out.writes.empty());
    char size[8];
    std::snprintf(size, sizeof size, "%zx", piece.size());
    EXPECT_TRUE(out.All().ends_with(std::string(size) + "\r\n" + piece + "\r\n")) << piece;
  }
  EXPECT_EQ(flushing.Write("").value(), 0u);
  std::size_t flushed = out.writes.size();
  w.Header()["Trailer:x-checksum"] = {"abc"};
  w.Header()["Trailer:X-Other"] = {"1", "2"};
  EXPECT_EQ(w.Trailers(), (traffic::Header{{"X-Checksum", {"abc"}}, {"X-Other", {"1", "2"}}}));
  ASSERT_TRUE(w.Finish());
  EXPECT_EQ(out.writes.size(), flushed + 1);
  EXPECT_EQ(out.All(),
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTrailer: X-Checksum\r\n"
            "Transfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\nc\r\nsecond piece\r\n5\r\nthird\r\n"
            "0\r\nX-Checksum: abc\r\nX-Other: 1\r\nX-Other: 2\r\n\r\n");
}

TEST(ConnectionWriterTest, BrokenConnection) {
  {
    // A head too large for the buffer fails at once: body bytes are taken and dropped, and the
    // end reports the failure.
    RecordedOutput out;
    out.Break();
    ConnectionWriter w(out, false);
    w.Header() = {{"X-Large", {std::string(5000, 'v')}}};
    w.WriteHeader(200);
    EXPECT_EQ(w.Write(std::string(10'000, 'x')).value(), 10'000u);
    auto finished = w.Finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().Message(), "broken pipe");
  }
  {
    // A failed flush surfaces at the next body write.
    RecordedOutput out;
    out.Break();
    ConnectionWriter w(out, false);
    w.WriteHeader(200);
    w.Flush();
    EXPECT_FALSE(w.Write("x"));
    EXPECT_FALSE(w.Finish());
  }
}

// The write side of a TCP connection.
class SocketOutput : public Output {
 public:
  explicit SocketOutput(int fd) : fd_(fd) {}
  l10n::Result<void> Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0) return std::unexpected(l10n::Error::Os("write", "", errno));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

 private:
  int fd_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// curl as the client of a tunnel request: it decodes the chunks and reports the trailers.
TEST(ConnectionWriterTest, RealClientReceivesBodyAndTrailers) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);

  std::jthread server([listener] {
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    SocketOutput out(fd);
    ConnectionWriter w(out, false);
    w.Header() = {{"Content-Type", {"text/plain"}}, {"Trailer", {"X-Checksum"}}};
    w.WriteHeader(201);
    FlushingWriter flushing(w);
    for (int i = 0; i < 3; ++i) (void)flushing.Write("piece " + std::to_string(i) + "\n");
    w.Header()["Trailer:x-checksum"] = {"c0ffee"};
    (void)w.Finish();
    ::shutdown(fd, SHUT_WR);
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    ::close(fd);
  });

  char dir_template[] = "/tmp/dravo-relay-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  std::string dir = dir_template;
  std::string command = "curl -s --max-time 10 -D " + dir + "/head -o " + dir +
                        "/body http://127.0.0.1:" + std::to_string(port) + "/stream";
  ASSERT_EQ(std::system(command.c_str()), 0);
  server.join();
  ::close(listener);
  std::string head = ReadFile(dir + "/head");
  EXPECT_EQ(ReadFile(dir + "/body"), "piece 0\npiece 1\npiece 2\n");
  EXPECT_TRUE(head.starts_with("HTTP/1.1 201 Created\r\n")) << head;
  EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << head;
  EXPECT_TRUE(head.ends_with("\r\n\r\nX-Checksum: c0ffee\r\n")) << head;
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace dravo::relay
