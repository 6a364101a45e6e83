// The console program: fixes English for every message, turns the interrupt, terminate and
// hang-up signals into the cancellation of the running command, runs the command line and ends
// with its exit code. The signals stay taken until the command has returned, so that a second
// one during the shutdown is absorbed.

#include <signal.h>

#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "dravomocks/cli.h"
#include "dravomocks/parent.h"
#include "l10n/lang.h"
#include "platform/memory/memory.h"

int main(int argc, char** argv) {
  dravo::memory::TrimFreedMemoryAsItIsFreed();
  // The parent as it was at the start, before anything else can take time.
  (void)dravo::dravomocks::ParentWatch::Captured();
  dravo::l10n::Set("en");
  // A closed standard output is a failed write, not the end of the program.
  signal(SIGPIPE, SIG_IGN);

  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  // Blocked before any thread starts, so that every thread inherits the mask and only the
  // waiter below takes them.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::stop_source cancel;
  std::jthread waiter([&](std::stop_token done) {
    const timespec slice{.tv_sec = 0, .tv_nsec = 100'000'000};
    while (!done.stop_requested()) {
      if (sigtimedwait(&stops, nullptr, &slice) > 0) cancel.request_stop();
    }
  });

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int code =
      dravo::dravomocks::Run(dravo::base::Context(cancel.get_token()), args, {},
                             {.in = 0,
                              .out = dravo::dravomocks::DescriptorWriter(1, "/dev/stdout"),
                              .err = dravo::dravomocks::DescriptorWriter(2, "/dev/stderr")});
  waiter.request_stop();
  waiter.join();
  return code;
}
