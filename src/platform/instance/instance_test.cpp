/*
 * Exercises the lock with real files, sockets and a forked process, in a temporary folder.
 * Exchange plays a raw client so that wrong or unfinished lines can be sent, and Wakes carries the
 * callback's count from the lock's thread to the test. Several checks depend on time: the server's
 * 2-second limit and the 3-second knocking limit must both fit inside the longer limits used here.
 */
#include "platform/instance/instance.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stop_token>

#include "platform/filelock/filelock.h"
#include "platform/safefs/safefs.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::instance {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

using dravo::testing::ReadFile;

// Sends `text` on a fresh connection and returns everything the other side wrote before it closed.
std::string Exchange(std::uint16_t port, std::string_view text) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Longer than the server's 2-second deadline, so a dropped client sees the end of the connection
  // before its own read times out.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // An empty text sends nothing at all, which makes this a silent client.
  if (!text.empty()) {
    EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
  }
  std::string reply;
  char buf[256];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A negative count is a timeout or another read error, while 0 is the orderly end that the
    // loop waits for.
    if (n < 0) ADD_FAILURE() << "no end of the connection within 5 seconds";
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

// Counts wake-ups, which arrive on the lock's thread.
class Wakes {
 public:
  // The callback keeps a pointer to this object, so the tests declare Wakes before the lock and
  // thereby destroy it afterwards.
  std::function<void()> Callback() {
    return [this] {
      std::lock_guard lock(mu_);
      ++count_;
      cv_.notify_all();
    };
  }
  // The count once it reached `n` (or what it is after 5 seconds).
  int WaitFor(int n) {
    std::unique_lock lock(mu_);
    // The predicate is tested before waiting too, so a wake-up that came earlier is not missed and
    // WaitFor(0) returns at once.
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return count_ >= n; });
    return count_;
  }
  int count() {
    std::lock_guard lock(mu_);
    return count_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

class InstanceTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-instance"};
  void SetUp() override { dir_ = temp_.path(); }

  fs::path dir_;
};

TEST_F(InstanceTest, SecondProcessWakesTheFirstAndIsToldToExit) {
  // The second start is forked before this process has any thread of its own.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c;
    // The exit code tells what went wrong: 3 for no start signal, 2 for a lock wrongly won, 1 for
    // another error.
    if (read(go[0], &c, 1) != 1) _exit(3);
    auto second = Lock::Acquire(base::Context::Background(), dir_, [] {});
    if (second) _exit(2);
    // _exit leaves without running the test framework's exit handlers, which belong to the parent.
    _exit(AlreadyRunning(second.error()) ? kAlreadyRunningExitCode : 1);
  }
  Wakes wakes;
  auto first = Lock::Acquire(base::Context::Background(), dir_, wakes.Callback());
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  // Acquire has returned, so the lock is held and the address is published before the child
  // starts.
  ASSERT_EQ(write(go[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The server answers "ok" before it calls the callback, so the child may have exited before the
  // count rises; hence the wait.
  EXPECT_EQ(wakes.WaitFor(1), 1);
  EXPECT_TRUE((*first)->Close().has_value());
}

TEST_F(InstanceTest, OnlyTheRightLineWakes) {
  Wakes wakes;
  auto lock = Lock::Acquire(base::Context::Background(), dir_, wakes.Callback());
  ASSERT_TRUE(lock.has_value()) << lock.error().Message();

  std::string address = ReadFile(dir_ / kAddressFile);
  EXPECT_THAT(address, ::testing::MatchesRegex("[0-9]+ [0-9a-f]{32}\n"));
  // The port stands before the first blank and the password is the 32 digits after it.
  EXPECT_EQ(address.substr(0, address.find(' ')), std::to_string((*lock)->Port()));
  struct stat st;
  ASSERT_EQ(::stat((dir_ / kAddressFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string password = address.substr(address.find(' ') + 1, 32);

  struct Case {
    std::string line;
    bool right;
  };
  // The right lines show that extra blanks and "\r" do not matter. The wrong ones vary one thing
  // at a time: the digits, a password of 31 or 33 digits, the number of fields, the verb and the
  // missing newline.
  const Case cases[] = {
      {"activate " + password + "\n", true},
      {" \t activate   " + password + " \r\n", true},
      {"activate " + std::string(32, '0') + "\n", false},
      {"activate " + password.substr(0, 31) + "\n", false},
      {"activate " + password + "0\n", false},
      {"activate " + password + " now\n", false},
      {"wake " + password + "\n", false},
      {"activate\n", false},
      {"activate " + password, false},  // never ends its line: dropped at the deadline
  };
  int expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Exchange((*lock)->Port(), c.line), c.right ? "ok\n" : "");
    if (c.right) ++expected;
    // After a wrong line the count is already at `expected`, so this returns at once. A wake-up
    // that arrives late still shows in a later check.
    EXPECT_EQ(wakes.WaitFor(expected), expected);
  }
  // A client that says nothing is dropped too.
  EXPECT_EQ(Exchange((*lock)->Port(), ""), "");
  // Exactly the two right lines have counted.
  EXPECT_EQ(wakes.count(), 2);
}

TEST_F(InstanceTest, LockHeldBeforeTheAddressIsWrittenStillEndsTheStart) {
  // The holder is in this same process, so the test relies on TryLock refusing a second open file
  // of the same process.
  int fd = ::open((dir_ / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  safefs::File holder(fd, dir_ / kLockFile);
  ASSERT_TRUE(filelock::TryLock(holder).has_value());

  // Nobody answers: the start knocks until its deadline, then gives up with the fixed error.
  auto start = steady_clock::now();
  auto second = Lock::Acquire(base::Context::Background(), dir_, nullptr);
  auto waited = steady_clock::now() - start;
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), kAlreadyRunning);
  EXPECT_EQ(second.error().Message(), "the app is already running");
  // A little under the 3 seconds, to leave room for timing. There is no address file, so each
  // knock fails without connecting.
  EXPECT_GE(waited, std::chrono::milliseconds(2900));
  EXPECT_LT(waited, std::chrono::seconds(10));

  // A cancelled start stops knocking at once.
  std::stop_source stop;
  stop.request_stop();
  start = steady_clock::now();
  auto cancelled = Lock::Acquire(base::Context(stop.get_token()), dir_, nullptr);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(AlreadyRunning(cancelled.error()));
  // One knock is still made and fails on the absent file; the pause after it then ends the attempt
  // because the token is stopped.
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(InstanceTest, CloseRemovesTheAddressKeepsTheLockFileAndFreesTheLock) {
  // A crashed run left a damaged, readable address file behind.
  {
    std::ofstream stale(dir_ / kAddressFile);
    stale << "12 stale\n";
  }
  ::chmod((dir_ / kAddressFile).c_str(), 0644);
  auto lock = Lock::Acquire(base::Context::Background(), dir_, nullptr);
  ASSERT_TRUE(lock.has_value()) << lock.error().Message();
  EXPECT_THAT(ReadFile(dir_ / kAddressFile), ::testing::MatchesRegex("[0-9]+ [0-9a-f]{32}\n"));
  struct stat st;
  ASSERT_EQ(::stat((dir_ / kAddressFile).c_str(), &st), 0);
  // The stale file had mode 0644, so this shows that rewriting narrows the mode as well as
  // replacing the text.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::uint16_t port = (*lock)->Port();

  EXPECT_TRUE((*lock)->Close().has_value());
  // The second call does no work and returns the stored result of the first.
  EXPECT_TRUE((*lock)->Close().has_value());
  EXPECT_FALSE(fs::exists(dir_ / kAddressFile));
  EXPECT_TRUE(fs::exists(dir_ / kLockFile));

  // Nothing listens any more, and the next start gets the lock.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  // `lock` is still alive here, so it was Close and not the destructor that released the file.
  auto next = Lock::Acquire(base::Context::Background(), dir_, nullptr);
  EXPECT_TRUE(next.has_value());
}

TEST_F(InstanceTest, UnusableFolderFailsToOpen) {
  // O_CREAT creates the file but not its folder, so open fails and the error must not pass for a
  // running instance.
  auto lock = Lock::Acquire(base::Context::Background(), dir_ / "missing", nullptr);
  ASSERT_FALSE(lock.has_value());
  EXPECT_FALSE(AlreadyRunning(lock.error()));
  EXPECT_THAT(lock.error().Message(),
              ::testing::StartsWith("couldn’t open the single instance file: open "));
}

}  // namespace
}  // namespace dravo::instance
