#include "testing/child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace dravo::testing {
namespace {

// The first line the program writes to the pipe.
std::string FirstLine(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// Whether the process is gone, but for a parent's wait, within the deadline: a killed process
// ends a moment after the signal.
bool Gone(const std::string& pid) {
  for (auto until = std::chrono::steady_clock::now() + kStateDeadline;
       std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string fields;
    std::getline(stat, fields);
    if (fields.empty() || fields.substr(fields.rfind(')') + 2, 1) == "Z") return true;
  }
  return false;
}

// A server's workers stay in its group when it ends; the end of its handle ends them too.
TEST(Child, ItsEndEndsWhatItStartedInItsGroup) {
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  std::string worker;
  {
    Child server({"sh", "-c", "sleep 300 & echo $!; trap 'exit 0' TERM; wait"},
                 process::SpawnOptions{.output = out[1]});
    ::close(out[1]);
    ASSERT_TRUE(server.started()) << server.error();
    worker = FirstLine(out[0]);
    ASSERT_FALSE(worker.empty());
    EXPECT_FALSE(server.Ended());
  }
  EXPECT_TRUE(Gone(worker)) << "the worker outlived its server";
  ::close(out[0]);
}

TEST(Child, RunsInItsFolderWithItsEnvironmentAndTellsItsExit) {
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const std::vector<std::string> environment = {"ONLY=this"};
  Child child(
      {"sh", "-c", "echo \"$ONLY $PWD\"; exit 3"},
      process::SpawnOptions{.output = out[1], .environment = &environment, .directory = "/tmp"});
  ::close(out[1]);
  EXPECT_EQ(FirstLine(out[0]), "this /tmp");
  auto status = child.Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(ExitStatus(*status), 3);
  ::close(out[0]);
}

}  // namespace
}  // namespace dravo::testing
