#include "httpserver/http2_connection.h"

#include <array>

namespace dravo::httpserver {
namespace {

// Frames wanted by the library are gathered into writes of about this size.
constexpr std::size_t kWriteBatch = 64 * 1024;
constexpr std::size_t kReadSize = 32 * 1024;
constexpr std::int32_t kConnectionWindow = 16 << 20;

}  // namespace

bool ForbiddenInHTTP2(std::string_view name) {
  return name == "connection" || name == "keep-alive" || name == "proxy-connection" ||
         name == "transfer-encoding" || name == "upgrade" || name == "host";
}

void HeaderBlock::Add(std::string_view name, std::string_view value) {
  Field field{text_.size(), name.size(), text_.size() + name.size(), value.size()};
  text_.append(name);
  text_.append(value);
  fields_.push_back(field);
}

void HeaderBlock::AddAll(const traffic::Header& header, std::string_view skip) {
  fields_.reserve(fields_.size() + header.size());
  for (const auto& [name, values] : header) {
    if (name == skip) continue;
    std::size_t at = text_.size();
    text_.append(name);
    for (std::size_t i = at; i < text_.size(); ++i) {
      text_[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[i])));
    }
    std::string_view lower(text_.data() + at, name.size());
    if (ForbiddenInHTTP2(lower)) {
      text_.resize(at);
      continue;
    }
    bool te = lower == "te";
    for (const auto& value : values) {
      // Te may only ask for trailers.
      if (te && value != "trailers") continue;
      fields_.push_back(Field{at, name.size(), text_.size(), value.size()});
      text_.append(value);
    }
  }
}

const nghttp2_nv* HeaderBlock::data() {
  nv_.clear();
  nv_.reserve(fields_.size());
  auto* text = reinterpret_cast<std::uint8_t*>(text_.data());
  for (const Field& f : fields_) {
    nv_.push_back(
        nghttp2_nv{text + f.name, text + f.value, f.name_size, f.value_size, NGHTTP2_NV_FLAG_NONE});
  }
  return nv_.data();
}

HTTP2Connection::HTTP2Connection(AnyStream stream, asio::any_io_executor executor)
    : stream_(std::move(stream)),
      executor_(std::move(executor)),
      wake_(executor_),
      idle_limit_(executor_) {}

HTTP2Connection::~HTTP2Connection() {
  idle_limit_.Stop();
  if (session_) nghttp2_session_del(session_);
  stream_.Close();
}

l10n::Result<void> HTTP2Connection::OpenSession(bool server, const HTTP2Callbacks& callbacks,
                                                std::span<const nghttp2_settings_entry> settings) {
  nghttp2_session_callbacks* cbs = nullptr;
  nghttp2_session_callbacks_new(&cbs);
  nghttp2_session_callbacks_set_on_begin_headers_callback(cbs, callbacks.begin_headers);
  nghttp2_session_callbacks_set_on_header_callback(cbs, callbacks.header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, callbacks.frame_recv);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cbs, callbacks.data_chunk);
  nghttp2_session_callbacks_set_on_stream_close_callback(cbs, callbacks.stream_close);
  nghttp2_option* option = nullptr;
  nghttp2_option_new(&option);
  // Bodies are acknowledged as their reader takes them, so that a slow reader slows the sender
  // rather than filling memory.
  nghttp2_option_set_no_auto_window_update(option, 1);
  int rv = server ? nghttp2_session_server_new2(&session_, cbs, this, option)
                  : nghttp2_session_client_new2(&session_, cbs, this, option);
  nghttp2_option_del(option);
  nghttp2_session_callbacks_del(cbs);
  if (rv != 0) return std::unexpected(l10n::Error::Plain(nghttp2_strerror(rv)));
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings.data(), settings.size());
  nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kConnectionWindow);
  return {};
}

void HTTP2Connection::Terminate(std::uint32_t code) {
  if (dead_) return;
  nghttp2_session_terminate_session(session_, code);
  Wake();
}

void HTTP2Connection::ActivityChanged() {
  if (dead_ || idle_ == Duration::zero()) return;
  if (Idle()) {
    idle_limit_.Arm(idle_, [this] { Terminate(NGHTTP2_NO_ERROR); });
  } else {
    idle_limit_.Disarm();
  }
}

void HTTP2Connection::Consumed(std::int32_t id, std::size_t n) {
  if (dead_) return;
  nghttp2_session_consume(session_, id, n);
  Wake();
}

void HTTP2Connection::Reset(std::int32_t id, std::uint32_t code) {
  if (dead_) return;
  nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, code);
  Wake();
}

void HTTP2Connection::Resume(std::int32_t id) {
  if (dead_) return;
  nghttp2_session_resume_data(session_, id);
  Wake();
}

Task<void> HTTP2Connection::Run(Duration idle) {
  idle_ = idle;
  ActivityChanged();
  using namespace asio::experimental::awaitable_operators;
  co_await (ReadLoop() && WriteLoop());
  idle_limit_.Stop();
}

Task<void> HTTP2Connection::ReadLoop() {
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

Task<void> HTTP2Connection::WriteLoop() {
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

}  // namespace dravo::httpserver
