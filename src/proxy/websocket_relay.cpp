// The frame-by-frame copy of one direction of a WebSocket stream.

#include <algorithm>
#include <array>
#include <span>

#include "proxy/net.h"
#include "proxy/websocket.h"

namespace dravo::proxy {
namespace {

constexpr std::size_t kCopyBuffer = 32768;
constexpr std::uint64_t kLargestFrame = std::uint64_t{1} << 62;

bool IEquals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Reads from the buffered bytes first, then from the stream.
class Reader {
 public:
  Reader(AnyStream& stream, beast::flat_buffer& buffer) : stream_(stream), buffer_(buffer) {}

  Task<std::size_t> Some(std::span<char> out) {
    if (buffer_.size() > 0) {
      std::size_t n = asio::buffer_copy(asio::buffer(out.data(), out.size()), buffer_.data());
      buffer_.consume(n);
      co_return n;
    }
    auto [ec, n] = co_await stream_.async_read_some(asio::buffer(out.data(), out.size()),
                                                    asio::as_tuple(asio::use_awaitable));
    co_return ec ? 0 : n;
  }

  Task<bool> Exact(std::span<char> out) {
    while (!out.empty()) {
      std::size_t n = co_await Some(out);
      if (n == 0) co_return false;
      out = out.subspan(n);
    }
    co_return true;
  }

 private:
  AnyStream& stream_;
  beast::flat_buffer& buffer_;
};

Task<bool> Send(AnyStream& destination, std::span<const char> bytes, StreamCounter& counter) {
  auto [ec, n] = co_await asio::async_write(destination, asio::buffer(bytes.data(), bytes.size()),
                                            asio::as_tuple(asio::use_awaitable));
  counter.bytes += static_cast<std::int64_t>(n);
  co_return !ec;
}

const traffic::MessageKind* KindOf(int opcode) {
  switch (opcode) {
    case 1:
      return &traffic::kMessageText;
    case 2:
      return &traffic::kMessageBinary;
    case 8:
      return &traffic::kMessageClose;
    case 9:
      return &traffic::kMessagePing;
    case 10:
      return &traffic::kMessagePong;
    default:
      return nullptr;
  }
}

}  // namespace

bool IsWebSocketUpgrade(const IncomingRequest& request) {
  if (!IEquals(request.header.Get("Upgrade"), "websocket")) return false;
  std::string connection = request.header.Get("Connection");
  std::string_view rest = connection;
  while (true) {
    auto comma = rest.find(',');
    if (IEquals(Trim(rest.substr(0, comma)), "upgrade")) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

Task<bool> RelayFrames(AnyStream& destination, AnyStream& source, beast::flat_buffer& buffer,
                       StreamCounter& counter, bool capture, MessageAssembly& assembly) {
  Reader reader(source, buffer);
  std::vector<char> chunk(kCopyBuffer);
  if (!capture) {
    while (true) {
      std::size_t n = co_await reader.Some(chunk);
      if (n == 0 || !co_await Send(destination, std::span(chunk.data(), n), counter)) {
        co_return false;
      }
    }
  }
  MessageRecorder* recorder = assembly.recorder.get();
  while (true) {
    std::array<char, 2> head;
    if (!co_await reader.Exact(head)) co_return false;
    auto b0 = static_cast<unsigned char>(head[0]);
    auto b1 = static_cast<unsigned char>(head[1]);
    bool fin = (b0 & 0x80) != 0;
    int opcode = b0 & 0x0f;
    bool masked = (b1 & 0x80) != 0;
    std::uint64_t length = b1 & 0x7f;
    bool control = opcode >= 8;
    if (control && (!fin || length >= 126)) co_return false;

    // The sequence number belongs to the moment the final frame header was read.
    bool ends = false;
    std::pair<std::int64_t, std::int64_t> reserved{0, 0};
    if (recorder && fin) {
      ends = opcode == 0 ? assembly.active
                         : opcode == 1 || opcode == 2 || opcode == 8 || opcode == 9 || opcode == 10;
      if (ends) reserved = recorder->Reserve();
    }
    if (!co_await Send(destination, head, counter)) co_return false;

    if (length >= 126) {
      std::array<char, 8> extended{};
      std::size_t width = length == 126 ? 2 : 8;
      std::span<char> field(extended.data(), width);
      if (!co_await reader.Exact(field)) co_return false;
      if (!co_await Send(destination, field, counter)) co_return false;
      length = 0;
      for (char c : field) length = (length << 8) | static_cast<unsigned char>(c);
      if (length > kLargestFrame) co_return false;
    }
    std::array<char, 4> mask{};
    if (masked) {
      if (!co_await reader.Exact(mask)) co_return false;
      if (!co_await Send(destination, mask, counter)) co_return false;
    }

    const traffic::MessageKind* kind = KindOf(opcode);
    if (opcode == 1 || opcode == 2) {
      assembly.active = true;
      assembly.kind = *kind;
      assembly.body.clear();
      assembly.size = 0;
      assembly.truncated = false;
    }
    bool data = opcode <= 2 && assembly.active;
    std::string raw;  // a control frame's payload
    std::uint64_t position = 0;
    while (position < length) {
      std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBuffer, length - position));
      std::size_t n = co_await reader.Some(std::span(chunk.data(), want));
      if (n == 0) co_return false;
      if (!co_await Send(destination, std::span(chunk.data(), n), counter)) co_return false;
      if (recorder) {
        auto unmask = [&](std::size_t i) {
          char c = chunk[i];
          return masked ? static_cast<char>(c ^ mask[(position + i) % 4]) : c;
        };
        if (control) {
          for (std::size_t i = 0; i < n; ++i) raw += unmask(i);
        } else if (data) {
          assembly.size += static_cast<std::int64_t>(n);
          std::size_t room = kKeptMessageBytes - assembly.body.size();
          std::size_t take = std::min(room, n);
          for (std::size_t i = 0; i < take; ++i) assembly.body += unmask(i);
          // Truncated only when payload is left over beyond what was kept.
          if (n > room) assembly.truncated = true;
        }
      }
      position += n;
    }

    if (opcode == 1 || opcode == 2) ++counter.messages;
    if (recorder) {
      if (control && kind) {
        auto size = static_cast<std::int64_t>(raw.size());
        recorder->Add(reserved.first, reserved.second, assembly.direction, *kind, size, false,
                      std::move(raw));
      } else if (fin && ends && assembly.active) {
        recorder->Add(reserved.first, reserved.second, assembly.direction, assembly.kind,
                      assembly.size, assembly.truncated, std::move(assembly.body));
        assembly.active = false;
        assembly.body.clear();
        assembly.size = 0;
        assembly.truncated = false;
      }
    }
    if (opcode == 8) co_return true;
  }
}

}  // namespace dravo::proxy
