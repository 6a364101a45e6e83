/*
 * Keeps one running process per folder with a file lock and lets later starts reach it over
 * loopback TCP. Acquire either wins the lock, publishes a port and password and serves wake-ups on
 * a background thread, or loses it and goes through Wake and Knock, which read that address and
 * send the line. The listener is open before the address is written, so a reader of the new
 * address can already connect. Close takes the pieces down in a fixed order and gives up the lock
 * last.
 */
#include "platform/instance/instance.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <boost/asio.hpp>
#include <charconv>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/quote.h"
#include "platform/filelock/filelock.h"
#include "platform/logging/spawn.h"
#include "platform/safefs/safefs.h"

namespace dravo::instance {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using l10n::Error;
using l10n::Result;
using tcp = asio::ip::tcp;
template <class T = void>
using Task = asio::awaitable<T>;

const Error kAlreadyRunning = Error::Sentinel("platform.instance.error.app-already-running");

bool AlreadyRunning(const Error& acquire_error) { return acquire_error.Is(kAlreadyRunning); }

namespace {

// With as_tuple a failed operation hands back its error code as the first element instead of
// throwing, so the coroutines below test it and clean up in the normal flow.
constexpr auto kUse = asio::as_tuple(asio::use_awaitable);
constexpr auto kExchangeTimeout = std::chrono::seconds(2);
constexpr auto kWakeDeadline = std::chrono::seconds(3);
constexpr auto kWakeRetry = std::chrono::milliseconds(50);
// Bounds the address file and a line from the socket alike. A peer that sends this much without a
// newline makes the read fail.
constexpr std::size_t kLineLimit = 4096;
constexpr std::string_view kBlanks = " \t\r\n\v\f";

// Splits at runs of blanks, so " a  b\r\n" gives "a" and "b" and a blank text gives nothing. The
// views point into `text`, which must outlive them.
std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    std::size_t begin = text.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos) return fields;
    text.remove_prefix(begin);
    std::size_t end = text.find_first_of(kBlanks);
    fields.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return fields;
    text.remove_prefix(end);
  }
}

// Looks at every byte of equal-length texts, so the time taken tells nothing about the password.
bool SameSecret(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp takes a single length for both buffers, so the sizes must be found equal first.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Error Plain(const boost::system::error_code& ec) { return Error::Plain(ec.message()); }

template <class Socket>
void CloseOnExec(Socket& socket) {
  // Adds the flag to those already set. Without it a program started from this process would
  // inherit the socket and could keep the port open after Close.
  int fd = socket.native_handle();
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

struct Address {
  std::uint16_t port = 0;
  std::string password;
};

Result<Address> ReadAddress(const fs::path& path) {
  auto text = safefs::ReadFile(path, kLineLimit);
  if (!text) return std::unexpected(text.error());
  auto fields = Fields(*text);
  if (fields.size() != 2) {
    return std::unexpected(Error::New("platform.instance.error.single-instance-file-damaged"));
  }
  unsigned port = 0;
  auto [end, ec] = std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), port);
  // from_chars stops at the first character that is no digit, so "80x" parses as 80 and only the
  // `end` test refuses it. 70000 fits in an unsigned and needs the range test before the cast
  // below.
  if (ec != std::errc() || end != fields[0].data() + fields[0].size() || port == 0 ||
      port > 65535) {
    return std::unexpected(Error::Plain("parsing " + base::Quote(fields[0]) + ": invalid port"));
  }
  // The password is copied because the fields are views into `text`, which dies here.
  return Address{static_cast<std::uint16_t>(port), std::string(fields[1])};
}

// One attempt of the second instance to wake the first.
Result<void> Knock(const fs::path& address_file) {
  // Read afresh on each knock, so a retry picks up an address that the first instance published in
  // the meantime.
  auto address = ReadAddress(address_file);
  if (!address) return std::unexpected(address.error());
  asio::io_context io;
  tcp::socket socket(io);
  asio::steady_timer deadline(io);
  // Setting a new expiry aborts the pending wait, whose handler then gets an error and leaves the
  // socket alone. Connecting therefore has 2 seconds, and the write and read share another 2.
  auto arm = [&] {
    deadline.expires_after(kExchangeTimeout);
    deadline.async_wait([&](boost::system::error_code ec) {
      boost::system::error_code ignored;
      // Closing the socket makes the pending operation fail, which is how a timeout reaches the
      // coroutine.
      if (!ec) socket.close(ignored);
    });
  };
  // Starts as success and is overwritten by the step that fails. The lambdas may hold references
  // to these locals because io.run() returns only when their work is done.
  Result<void> result;
  asio::co_spawn(
      io,
      [&]() -> Task<> {
        arm();
        tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), address->port);
        auto [connect_ec] = co_await socket.async_connect(endpoint, kUse);
        if (connect_ec) {
          result = std::unexpected(Plain(connect_ec));
          co_return;
        }
        arm();
        std::string request = "activate " + address->password + "\n";
        auto [write_ec, written] = co_await asio::async_write(socket, asio::buffer(request), kUse);
        if (write_ec) {
          result = std::unexpected(Plain(write_ec));
          co_return;
        }
        std::string line;
        auto [read_ec, n] = co_await asio::async_read_until(
            socket, asio::dynamic_buffer(line, kLineLimit), '\n', kUse);
        if (read_ec) {
          result = std::unexpected(Plain(read_ec));
          co_return;
        }
        // `n` counts up to and including the newline; the buffer may hold bytes beyond it, which
        // are ignored.
        auto fields = Fields(std::string_view(line).substr(0, n));
        if (fields.size() != 1 || fields[0] != "ok") {
          result = std::unexpected(
              Error::New("platform.instance.error.another-program-answers-single-instance"));
        }
      },
      [&](std::exception_ptr e) {
        if (e) result = std::unexpected(Error::Plain("knock failed"));
        // A timer still waiting would keep io.run() busy until it expired, even after a quick
        // answer.
        deadline.cancel();
        boost::system::error_code ignored;
        socket.close(ignored);
      });
  io.run();
  return result;
}

// Knocks until the first instance answers, the deadline passes or the context is cancelled. The
// outcome is not the caller's concern: the start ends either way.
void Wake(const base::Context& ctx, const fs::path& address_file) {
  auto deadline = std::chrono::steady_clock::now() + kWakeDeadline;
  for (;;) {
    if (Knock(address_file)) return;
    // Tested after the knock, so one attempt is made even when the context is already cancelled.
    if (std::chrono::steady_clock::now() >= deadline) return;
    if (!base::SleepFor(ctx, kWakeRetry)) return;
  }
}

}  // namespace

struct Lock::Impl {
  // One connection of a second instance.
  Task<> Answer(tcp::socket plain) {
    // Shared with the timer's handler, which can still run after this coroutine has finished.
    auto socket = std::make_shared<tcp::socket>(std::move(plain));
    asio::steady_timer deadline(ioc);
    // One deadline covers both reading and answering, so a silent client is dropped after 2
    // seconds.
    deadline.expires_after(kExchangeTimeout);
    deadline.async_wait([socket](boost::system::error_code ec) {
      boost::system::error_code ignored;
      if (!ec) socket->close(ignored);
    });
    std::string line;
    auto [read_ec, n] = co_await asio::async_read_until(
        *socket, asio::dynamic_buffer(line, kLineLimit), '\n', kUse);
    if (!read_ec) {
      auto fields = Fields(std::string_view(line).substr(0, n));
      // The field count is checked first, which guards the indexing and refuses a line with an
      // extra word.
      if (fields.size() == 2 && fields[0] == "activate" && SameSecret(fields[1], password)) {
        auto [write_ec, written] =
            co_await asio::async_write(*socket, asio::buffer("ok\n", 3), kUse);
        // Runs on the loop's thread, so a slow callback holds up the other connections. The "ok"
        // has already been sent by then.
        if (!write_ec && wake) wake();
      }
    }
    deadline.cancel();
    boost::system::error_code ignored;
    socket->close(ignored);
  }

  Task<> Serve() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kUse);
      if (ec) co_return;
      // An accepted socket does not take this flag over from the listener.
      CloseOnExec(socket);
      // Spawned rather than awaited, so that a slow client does not keep the next one from being
      // accepted.
      logging::Spawn(ioc, Answer(std::move(socket)));
    }
  }

  safefs::File file;
  fs::path address;
  // Set, like `wake` and `port`, before the thread starts and only read afterwards, so no mutex
  // guards them.
  std::string password;
  std::function<void()> wake;
  // Must stay above `acceptor`, which is built from it and has to be destroyed before it.
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::uint16_t port = 0;
  std::jthread thread;

  std::once_flag closing;
  Result<void> close_result;
};

Result<std::unique_ptr<Lock>> Lock::Acquire(const base::Context& ctx, const fs::path& folder,
                                            std::function<void()> wake) {
  auto impl = std::make_unique<Impl>();
  impl->address = folder / kAddressFile;
  impl->wake = std::move(wake);

  fs::path lock_path = folder / kLockFile;
  // O_NOFOLLOW refuses a symbolic link in place of the lock file. The mode applies only when the
  // file is created here.
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return std::unexpected(Error::Wrap(Error::Os("open", lock_path.string(), errno),
                                       "platform.instance.error.open-single-instance-file"));
  }
  impl->file = safefs::File(fd, lock_path);
  if (auto locked = filelock::TryLock(impl->file); !locked) {
    impl->file.Close();
    // Only a busy lock means that another instance runs; other failures are reported as errors of
    // their own.
    if (locked.error().Is(filelock::kBusy)) {
      Wake(ctx, impl->address);
      return std::unexpected(kAlreadyRunning);
    }
    return std::unexpected(
        Error::Wrap(locked.error(), "platform.instance.error.lock-single-instance-file"));
  }

  // From here on every failure gives the lock back.
  auto fail = [&](Error error) -> Result<std::unique_ptr<Lock>> {
    // The cause comes first, and an error from closing the file is added to it.
    std::vector<Error> errors{std::move(error)};
    boost::system::error_code ignored;
    impl->acceptor.close(ignored);
    filelock::Unlock(impl->file);
    if (auto closed = impl->file.Close(); !closed) errors.push_back(closed.error());
    return std::unexpected(*l10n::JoinAll(std::move(errors)));
  };

  // Each step runs only while `ec` is clear, so the first error survives to the single check at
  // the end. Port 0 lets the system choose, and local_endpoint tells which port it chose.
  boost::system::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) CloseOnExec(impl->acceptor);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) impl->port = impl->acceptor.local_endpoint(ec).port();
  if (ec) return fail(Error::Wrap(Plain(ec), "platform.instance.error.use-single-instance-port"));

  unsigned char random[16];
  if (RAND_bytes(random, sizeof random) != 1) {
    char reason[256];
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    return fail(Error::Wrap(Error::Plain(reason),
                            "platform.instance.error.create-single-instance-password"));
  }
  // Each byte becomes two digits, so 0xaf gives "af" and 16 bytes give 32. Hex digits contain no
  // blanks, which keeps the password one field in the file and on the wire.
  static constexpr char kDigits[] = "0123456789abcdef";
  for (unsigned char b : random) {
    impl->password += kDigits[b >> 4];
    impl->password += kDigits[b & 15];
  }

  // The password is a secret: the file is private whatever mode a stale one had.
  std::string line = std::to_string(impl->port) + " " + impl->password + "\n";
  if (auto written = safefs::WritePrivateFile(impl->address, line, 0600); !written) {
    return fail(
        Error::Wrap(written.error(), "platform.instance.error.write-single-instance-address"));
  }

  // Queued before the thread starts, because run() returns at once when there is no work.
  logging::Spawn(impl->ioc, impl->Serve());
  // Points into the heap-allocated Impl, which stays where it is when the unique_ptr moves into
  // the Lock.
  impl->thread = std::jthread([ioc = &impl->ioc] { ioc->run(); });
  return std::unique_ptr<Lock>(new Lock(std::move(impl)));
}

Lock::Lock(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Lock::~Lock() { (void)Close(); }

std::uint16_t Lock::Port() const { return impl_->port; }

Result<void> Lock::Close() {
  // Concurrent callers wait here until the first has finished, then read the result it stored.
  std::call_once(impl_->closing, [impl = impl_.get()] {
    std::vector<Error> errors;
    // Stopping the loop ends serving and drops connections still being answered; the listener
    // is then touched by this thread alone.
    impl->ioc.stop();
    // The wake callback runs on this thread, so it must not call Close: a thread cannot join
    // itself.
    if (impl->thread.joinable()) impl->thread.join();
    boost::system::error_code ec;
    impl->acceptor.close(ec);
    if (ec) errors.push_back(Plain(ec));
    std::error_code removed;
    // Removed while the lock is still held; after the release this could delete the address of the
    // next instance. A file that is already gone is no error.
    fs::remove(impl->address, removed);
    if (removed) errors.push_back(Error::Os("remove", impl->address.string(), removed.value()));
    filelock::Unlock(impl->file);
    if (auto closed = impl->file.Close(); !closed) errors.push_back(closed.error());
    // With no errors collected, close_result keeps its initial success.
    if (auto joined = l10n::JoinAll(std::move(errors)))
      impl->close_result = std::unexpected(*joined);
  });
  return impl_->close_result;
}

}  // namespace dravo::instance
