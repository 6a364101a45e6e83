/*
 * Runs real shell children through Spawn and judges them by exit status and by what arrives in a
 * pipe.
 */
#include "platform/process/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace dravo::process {
namespace {

// The exit status of a spawned shell line.
int Status(const std::string& line, int output = kDiscard) {
  auto pid = Spawn({"sh", "-c", line}, output);
  EXPECT_TRUE(pid) << (pid ? "" : pid.error().Message());
  if (!pid) return -1;
  int status = 0;
  ::waitpid(*pid, &status, 0);
  // Death by a signal gives -1, which no exit status (0 to 255) can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Spawn, TheChildHoldsNoDescriptorOfOursButItsOutput) {
  // A listening socket opened without close-on-exec, as a server's may be.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const std::string fd = std::to_string(listener);

  // The shell replaces $$ with its own pid, so the test looks into the child's descriptor table,
  // not ours.
  EXPECT_EQ(Status("test ! -e /proc/$$/fd/" + fd), 0) << "the socket reached the child";
  EXPECT_EQ(Status("echo out", pipe_ends[1]), 0);
  ::close(pipe_ends[1]);
  // With our writing end closed, a silent child would give end of file instead of a hang. Reading
  // at most 15 of the 16 zeroed bytes keeps the text terminated.
  char read_back[16] = {};
  EXPECT_EQ(::read(pipe_ends[0], read_back, sizeof read_back - 1), 4);
  EXPECT_STREQ(read_back, "out\n");
  ::close(pipe_ends[0]);
  ::close(listener);
}

}  // namespace
}  // namespace dravo::process
