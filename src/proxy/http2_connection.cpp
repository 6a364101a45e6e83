#include "proxy/http2_connection.h"

#include <array>

namespace dravo::proxy {
namespace {

// Frames wanted by the library are gathered into writes of about this size.
constexpr std::size_t kWriteBatch = 64 * 1024;
constexpr std::size_t kReadSize = 32 * 1024;

}  // namespace

bool ForbiddenInHTTP2(std::string_view name) {
  return name == "connection" || name == "keep-alive" || name == "proxy-connection" ||
         name == "transfer-encoding" || name == "upgrade" || name == "host";
}

void HeaderBlock::Add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

void HeaderBlock::AddAll(const traffic::Header& header) {
  for (const auto& [name, values] : header) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ForbiddenInHTTP2(lower)) continue;
    for (const auto& value : values) {
      // Te may only ask for trailers.
      if (lower == "te" && value != "trailers") continue;
      fields_.emplace_back(lower, value);
    }
  }
}

const nghttp2_nv* HeaderBlock::data() {
  nv_.clear();
  nv_.reserve(fields_.size());
  for (auto& [name, value] : fields_) {
    nv_.push_back(nghttp2_nv{reinterpret_cast<std::uint8_t*>(name.data()),
                             reinterpret_cast<std::uint8_t*>(value.data()), name.size(),
                             value.size(), NGHTTP2_NV_FLAG_NONE});
  }
  return nv_.data();
}

Http2Connection::Http2Connection(AnyStream stream, asio::any_io_executor executor)
    : stream_(std::move(stream)),
      executor_(std::move(executor)),
      wake_(executor_),
      idle_limit_(executor_) {}

Http2Connection::~Http2Connection() {
  idle_limit_.Stop();
  if (session_) nghttp2_session_del(session_);
  stream_.Close();
}

void Http2Connection::Terminate(std::uint32_t code) {
  if (dead_) return;
  nghttp2_session_terminate_session(session_, code);
  Wake();
}

void Http2Connection::ActivityChanged() {
  if (dead_ || idle_ == Duration::zero()) return;
  if (Idle()) {
    idle_limit_.Arm(idle_, [this] { Terminate(NGHTTP2_NO_ERROR); });
  } else {
    idle_limit_.Disarm();
  }
}

Task<void> Http2Connection::Run(Duration idle) {
  idle_ = idle;
  ActivityChanged();
  using namespace asio::experimental::awaitable_operators;
  co_await (ReadLoop() && WriteLoop());
  idle_limit_.Stop();
}

Task<void> Http2Connection::ReadLoop() {
  std::array<char, kReadSize> buffer;
  while (!dead_) {
    auto [ec, n] =
        co_await stream_.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    if (n > 0 && !dead_) {
      auto used = nghttp2_session_mem_recv(session_,
                                           reinterpret_cast<const std::uint8_t*>(buffer.data()), n);
      if (used < 0) break;
      ActivityChanged();
      Wake();
    }
    if (ec) break;
  }
  if (!dead_) {
    dead_ = true;
    Ended();
  }
  Wake();
}

Task<void> Http2Connection::WriteLoop() {
  std::string out;
  while (!dead_) {
    out.clear();
    bool broken = false;
    while (out.size() < kWriteBatch) {
      const std::uint8_t* data = nullptr;
      auto n = nghttp2_session_mem_send(session_, &data);
      if (n < 0) {
        broken = true;
        break;
      }
      if (n == 0) break;
      out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
    }
    if (!out.empty()) {
      auto [ec, written] = co_await asio::async_write(stream_, asio::buffer(out),
                                                      asio::as_tuple(asio::use_awaitable));
      if (ec) broken = true;
    }
    if (broken || (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_))) {
      break;
    }
    if (out.empty()) co_await wake_.Wait();
  }
  // The reader wakes to the closed socket and fails the streams still open.
  if (!dead_) {
    dead_ = true;
    Ended();
  }
  stream_.Close();
}

}  // namespace dravo::proxy
