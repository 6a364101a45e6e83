/*
 * Checks the crash file from both ends: hand-built dump texts go through Parse and LocationOf, and
 * forked children arm a real file and die so that the parent can take it back. ProgramLine and
 * FrameIn make the built dumps point into this very test program, because Frames looks functions
 * up in the running executable and accepts own frames only if the program line matches. Location
 * is also fed ready-made frames, which leaves symbol lookup out of those cases.
 */
#include "platform/crash/crash.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/crash/symbols.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::crash_test {

using namespace dravo::crash;

// Functions with names the dumps below point into.
__attribute__((noinline)) int OwnCulprit(int x) { return x * 3 + 1; }

namespace {

using dravo::testing::ReadFile;

std::string SelfExe() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Has to equal what ProgramIdentity writes, apart from the line feed. With a different text Frames
// would leave the own frames unnamed and the culprit tests would find nothing.
std::string ProgramLine() {
  struct stat st {};
  stat("/proc/self/exe", &st);
  return "program " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

// A frame line pointing into `fn` of this test program.
std::string FrameIn(void* fn) {
  Dl_info info{};
  dladdr(fn, &info);
  std::ostringstream out;
  // The offset is taken from the module's base, as in a real dump. Frames subtracts one from it,
  // so start + 2 is looked up as start + 1, still inside fn; the bare start would land just before
  // it.
  out << "frame " << SelfExe() << " 0x" << std::hex
      << (reinterpret_cast<std::uintptr_t>(fn) - reinterpret_cast<std::uintptr_t>(info.dli_fbase) +
          2);
  return out.str();
}

const Header kHeader{"1.2.3-beta", "beta"};

std::string Dump(const std::vector<std::string>& frames, std::string_view eol = "\n") {
  std::string text = std::string("Varnholt Dravo crash.log") + std::string(eol) +
                     "version: 1.2.3-beta" + std::string(eol) + "channel: beta" + std::string(eol) +
                     std::string(eol) + "fatal 11 SIGSEGV" + std::string(eol) + ProgramLine() +
                     std::string(eol) + "thread 7" + std::string(eol);
  for (const auto& f : frames) text += f + std::string(eol);
  return text + "end" + std::string(eol);
}

TEST(Crash, HeadersAndLocations) {
  EXPECT_TRUE(kHeader.Valid());
  EXPECT_EQ(kHeader.String(), "Varnholt Dravo crash.log\nversion: 1.2.3-beta\nchannel: beta\n\n");
  EXPECT_FALSE((Header{"1 2", "beta"}).Valid());
  EXPECT_FALSE((Header{std::string(65, 'a'), "beta"}).Valid());
  EXPECT_FALSE((Header{"1.0", ""}).Valid());
  EXPECT_TRUE(ValidLocation("dravo::app::(anonymous namespace)::RealStatistics::Close"));
  EXPECT_TRUE(ValidLocation("ext:libglib-2.0.so.0 g_main_loop_run"));
  EXPECT_FALSE(ValidLocation(std::string(121, 'a')));
  EXPECT_FALSE(ValidLocation("operator<"));
  // The explicit length keeps the null byte inside the string; without it the text would end after
  // "a" and be valid.
  EXPECT_FALSE(ValidLocation(std::string("a\0b", 3)));
  EXPECT_EQ(ShortName("dravo::desktop::(anonymous namespace)::GtkShell::Run() const"),
            "dravo::desktop::(anonymous namespace)::GtkShell::Run");
  EXPECT_EQ(ShortName("void dravo::base::Call<int>(std::function<void ()>, int)"),
            "void dravo::base::Call");
  EXPECT_EQ(ShortName("g_main_loop_run"), "g_main_loop_run");
  // Parameter lists, the lambda's "#2" and the closing "const" all go, leaving names that fit
  // ValidLocation's characters.
  EXPECT_EQ(ShortName("dravo::app::Foo(int)::{lambda(std::string const&)#2}::operator()() const"),
            "dravo::app::Foo::lambda::operator");
}

TEST(Crash, TheCulpritIsTheFirstOwnFrameAfterTheRunTime) {
  const std::string libc_frame = "frame /usr/lib/x86_64-linux-gnu/libc.so.6 0x3c050";
  const std::string unknown = "frame ? 0x1234";
  // Run-time frames and unknown ones are passed over; own code wins over outside code.
  auto own = Parse(Dump({unknown, libc_frame, FrameIn(reinterpret_cast<void*>(&OwnCulprit))}));
  ASSERT_TRUE(own) << own.error().Message();
  ASSERT_TRUE(own->found);
  EXPECT_EQ(own->report.location, "dravo::crash_test::OwnCulprit");
  EXPECT_EQ(own->report.version, "1.2.3-beta");
  EXPECT_EQ(own->report.channel, "beta");
  // CRLF line ends read the same.
  auto crlf = Parse(Dump({libc_frame, FrameIn(reinterpret_cast<void*>(&OwnCulprit))}, "\r\n"));
  // Depends on Lines removing the carriage return: "beta\r" would fail the header check, and
  // "end\r" would not end the dump.
  ASSERT_TRUE(crlf && crlf->found);
  EXPECT_EQ(crlf->report.location, "dravo::crash_test::OwnCulprit");
}

TEST(Crash, WithoutOwnFramesTheFirstOutsideFrameIsNamed) {
  // A library's exported function, found in its dynamic symbol table.
  Dl_info info{};
  void* zlib = dlsym(RTLD_DEFAULT, "pthread_create");
  ASSERT_NE(zlib, nullptr);
  ASSERT_NE(dladdr(zlib, &info), 0);
  std::ostringstream line;
  line << "frame " << info.dli_fname << " 0x" << std::hex
       << (reinterpret_cast<std::uintptr_t>(zlib) -
           reinterpret_cast<std::uintptr_t>(info.dli_fbase));
  // libc is run time: nothing is named.
  EXPECT_EQ(LocationOf(Dump({line.str()})), "");
  // These paths need not exist, since Location works on the names given here and opens no file.
  std::vector<Frame> frames{{"/usr/lib/libglib-2.0.so.0", "g_main_loop_run", false},
                            {"/usr/lib/libgtk-3.so.0", "gtk_main", false}};
  EXPECT_EQ(Location(frames), "ext:libglib-2.0.so.0 g_main_loop_run");
  frames.push_back({SelfExe(), "dravo::desktop::Run", true});
  EXPECT_EQ(Location(frames), "dravo::desktop::Run");
  // The crash handler is innermost in a real dump, so its frames must be passed over although they
  // are the program's own.
  frames.insert(frames.begin(),
                Frame{SelfExe(), "dravo::crash::(anonymous namespace)::OnSignal", true});
  EXPECT_EQ(Location(frames), "dravo::desktop::Run");
  // An own culprit too long to send is dropped, not replaced by a later frame.
  EXPECT_EQ(Location({{SelfExe(), std::string(130, 'f'), true}, {SelfExe(), "dravo::x", true}}),
            "");
}

TEST(Crash, FilesWithoutADumpOrWithABadHeaderSendNothing) {
  auto header_only = Parse(kHeader.String());
  ASSERT_TRUE(header_only);
  EXPECT_FALSE(header_only->found);
  // One fault each: a foreign first line, a blank in the version, and a missing channel line,
  // which leaves two lines where Parse needs three.
  for (std::string bad : {"Other program crash.log\nversion: 1\nchannel: stable\n\n",
                          "Varnholt Dravo crash.log\nversion: 1 2\nchannel: stable\n\n",
                          "Varnholt Dravo crash.log\nversion: 1\n"}) {
    auto parsed = Parse(bad);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().Key(), "platform.crash.error.crash-file-header-invalid");
  }
  const dravo::testing::TempDir dir("dravo-crash");
  const auto path = (dir.path() / "crash.log").string();
  std::ofstream(path) << "Other program\n";
  auto taken = Take(path);
  // Take deletes the file before parsing it, so the failure comes from Parse and the path is
  // already free for the next call.
  EXPECT_FALSE(taken);
  EXPECT_FALSE(std::filesystem::exists(path)) << "a bad file is deleted too";
  auto missing = Take(path);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->found);
  EXPECT_TRUE(Disarm(path)) << "a missing file is no failure";
  // Arm checks the header before it opens the path, so a refused header leaves no file behind.
  EXPECT_FALSE(Arm(path, Header{"1 2", "stable"}));
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The child arms the file and dies; the parent finds the dump and its culprit.
__attribute__((noinline)) void DieBy(int how, const std::string& path) {
  // The exit codes tell the parent what went wrong: 3 when arming failed, 4 when the child
  // outlived its own death. _exit keeps the forked copy from running the test program's exit
  // handlers.
  if (!Arm(path, kHeader)) _exit(3);
  switch (how) {
    case 0:
      raise(SIGSEGV);
      break;
    case 1:
      std::terminate();
    case 2:
      abort();
  }
  _exit(4);
}

TEST(Crash, AFatalSignalOrTerminateLeavesTheDumpInThePrivateFile) {
  const dravo::testing::TempDir dir("dravo-crash");
  const auto path = (dir.path() / "crash.log").string();
  // The signal that ends the process and the one in the dump differ for std::terminate: the dump
  // says 0, then abort ends the child with SIGABRT.
  struct Case {
    int how;
    int signal;
    std::string fatal;
  } cases[] = {{0, SIGSEGV, "fatal 11 SIGSEGV"},
               {1, SIGABRT, "fatal 0 terminate"},
               {2, SIGABRT, "fatal 6 SIGABRT"}};
  for (const auto& c : cases) {
    // Each case gets its own process, as dying is the point and the handlers and the one-dump flag
    // then start out unused.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Quiet: the dump also goes to standard error.
      freopen("/dev/null", "w", stderr);
      DieBy(c.how, path);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.fatal << " status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = ReadFile(path);
    EXPECT_THAT(text, ::testing::StartsWith(kHeader.String() + c.fatal + "\nprogram "));
    EXPECT_THAT(text, ::testing::HasSubstr("\nframe " + SelfExe() + " 0x"));
    EXPECT_THAT(text, ::testing::EndsWith("\nend\n"));
    // The first "end" line must be the last four bytes. In the terminate case a second dump could
    // otherwise follow from the abort.
    EXPECT_EQ(text.find("end\n"), text.size() - 4) << "one dump only";
    auto taken = Take(path);
    ASSERT_TRUE(taken) << taken.error().Message();
    ASSERT_TRUE(taken->found) << text;
    // The handler's frames fall out by their "dravo::crash::" prefix and those of raise, abort and
    // terminate as run time, which leaves DieBy. The parent can resolve it because it runs the
    // same executable as the child.
    EXPECT_EQ(taken->report.location, "dravo::crash_test::(anonymous namespace)::DieBy");
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

}  // namespace
}  // namespace dravo::crash_test
