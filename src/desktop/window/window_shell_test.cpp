/*
 * Drives the window shell through its public interface: the headless shell with a scripted browser
 * opener and a real signal, the loading of the window module from a folder and from bytes, and the
 * GTK window on an Xvfb screen judged by screenshots. The thread of each test makes the
 * application and so becomes the interface thread. While Run blocks it, helper threads call in
 * from outside, watch the screen and end the loop with Quit. Environment variables belong to the
 * whole process, so scoped guards set them before the shell is made and put them back afterwards.
 * The graphical tests skip themselves where GTK, Xvfb or ImageMagick is missing.
 */
#include "desktop/window/window_shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "desktop/bridge/bridge.h"
#include "desktop/window/shells.h"
#include "embedded/dravo_desktop_window_test_page.h"
#include "testing/child.h"
#include "testing/command.h"

namespace dravo::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets an environment variable for one scope. A variable that was unset before is unset again, not
// left empty, which the optional tells apart.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Copied into a string before setenv, which may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

// The process id keeps test programs running side by side apart; a leftover folder of the same
// name is emptied first, so each caller starts with an empty one.
fs::path TempDir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Asks for the headless kind outright, so the result does not depend on whether the machine
// running the tests has a display. The browser opener stays on, as by default.
ShellOptions Headless() {
  ShellOptions options;
  options.kind = ShellOptions::Kind::kHeadless;
  return options;
}

TEST(HeadlessShellTest, PrintsTheAddressOpensTheBrowserAndHasNoDialogs) {
  fs::path dir = TempDir("headless-open");
  fs::path log = dir / "opened";
  // The script writes its first argument without a newline, so the file can be compared with the
  // address as it is. The temporary stream closes at the end of the statement, before anything
  // runs the script.
  std::ofstream(dir / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > " << log.string() << "\n";
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  // The test's folder comes first, so its script is found before a real xdg-open in the system
  // folders.
  ScopedEnv path("PATH", dir.string() + ":/usr/bin:/bin");

  auto app = MakeWindowShell(Headless());
  ASSERT_TRUE(app) << app.error().Message();
  EXPECT_FALSE((*app)->Graphical());
  std::string url = "http://127.0.0.1:4242/?token=abc";
  ::testing::internal::CaptureStdout();
  WindowOptions window_options;
  window_options.url = url;
  auto window = (*app)->CreateMainWindow(window_options);
  // The address is printed by CreateMainWindow itself; this test never enters Run.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Varnholt Dravo: " + url + "\n");
  ASSERT_TRUE(window);
  // The opener runs on its own: its line is read until it is whole.
  std::string opened;
  // The shell creates the log file empty before printf fills it, so its mere existence proves
  // nothing: the loop compares the whole content.
  for (auto until = std::chrono::steady_clock::now() + dravo::testing::kStateDeadline;
       opened != url && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(20ms)) {
    std::ifstream in(log);
    opened.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(opened, url);

  // Called on the interface thread with no loop running: the headless dialogs have to answer with
  // the error at once, as nothing would ever serve a wait.
  auto saved = (*app)->GetDialogs()->Save(SaveDialog{});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().Is(kDialogFailed));
  EXPECT_TRUE((*app)->GetDialogs()->Open(OpenDialog{}).error().Is(kDialogFailed));
  fs::remove_all(dir);
}

TEST(HeadlessShellTest, AMissingBrowserOpenerIsNoFailure) {
  fs::path dir = TempDir("headless-none");
  // The only folder on the path is empty, so no opener can be found, not even an installed one.
  ScopedEnv path("PATH", dir.string());
  auto app = MakeWindowShell(Headless());
  ASSERT_TRUE(app);
  ::testing::internal::CaptureStdout();
  WindowOptions window_options;
  window_options.url = "http://127.0.0.1:1/";
  EXPECT_TRUE((*app)->CreateMainWindow(window_options));
  ::testing::internal::GetCapturedStdout();
  // The same missing program is an error for a direct caller, while creating the window above
  // succeeds in spite of it.
  EXPECT_FALSE((*app)->GetBrowserOpener()->Open("http://127.0.0.1:1/"));
  fs::remove_all(dir);
}

TEST(HeadlessShellTest, RunsQueuedWorkOnItsThreadUntilQuit) {
  bool shut_down = false;
  ShellOptions options = Headless();
  options.on_shutdown = [&] { shut_down = true; };
  auto made = MakeWindowShell(std::move(options));
  ASSERT_TRUE(made);
  Application& app = **made;
  std::thread::id interface = std::this_thread::get_id();

  std::vector<std::string> order;  // touched on the interface thread only
  // Nothing runs yet: the work waits for Run and, being queued first, must be the first entry.
  app.Post([&] { order.push_back("queued before run"); });
  // This thread may reach Invoke before Run has begun and then blocks until the loop takes its
  // work. The test's own thread must therefore go on to Run and not wait for it here.
  std::jthread other([&] {
    std::thread::id ran_on;
    EXPECT_TRUE(app.Invoke([&] {
      ran_on = std::this_thread::get_id();
      order.push_back("invoked");
    }));
    EXPECT_EQ(ran_on, interface);
    // Quit follows directly, so this work may run or be dropped. The list ends with two or three
    // entries, which is why only a minimum of two is checked below.
    app.Post([&] { order.push_back("posted"); });
    app.Quit();
  });
  ASSERT_TRUE(app.Run());
  other.join();
  EXPECT_TRUE(shut_down);
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], "queued before run");
  EXPECT_EQ(order[1], "invoked");
  // After the loop, work is refused rather than left waiting.
  std::jthread late([&] { EXPECT_FALSE(app.Invoke([] {})); });
}

TEST(HeadlessShellTest, SigtermQuitsTheLoopAndTheHandlerIsRestored) {
  auto made = MakeWindowShell(Headless());
  ASSERT_TRUE(made);
  Application& app = **made;
  // The signal is sent from inside the loop because the shell catches it only during Run; raised
  // earlier, its default action would end the test program.
  app.Post([] { ::kill(::getpid(), SIGTERM); });
  ASSERT_TRUE(app.Run());
  // With a null new action sigaction changes nothing and only reports the handler in force.
  struct sigaction now = {};
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// The folder of this test program, where the build puts a copy of the window module.
fs::path OwnFolder() { return fs::canonical("/proc/self/exe").parent_path(); }

// Looks for the name in the memory map of this process, where every loaded library is listed by
// its path, including those pulled in by another library.
bool Mapped(std::string_view name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

// Empty variables have to count as no display. The memory map covers the whole process, so a
// library that an earlier test loaded and kept would be found too; this test therefore stands
// before those that load the module.
TEST(WindowModuleTest, WithoutADisplayTheShellIsHeadlessAndNeverLoadsTheWindow) {
  ScopedEnv x11("DISPLAY", "");
  ScopedEnv wayland("WAYLAND_DISPLAY", "");
  ShellOptions options;
  options.open_browser = false;
  auto made = MakeWindowShell(std::move(options));
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_FALSE((*made)->Graphical());
  for (const char* file : {"dravo-window", "libgtk-3", "libwebkit2gtk"}) {
    EXPECT_FALSE(Mapped(file)) << file;
  }
}

TEST(WindowModuleTest, OnlyAModuleOfThisBuildIsTaken) {
  if (!GraphicalShellBuilt()) GTEST_SKIP() << "built without GTK and WebKitGTK";
  fs::path empty = TempDir("module-none");
  fs::path junk = TempDir("module-junk");
  // The file has the right name and the wrong content, so the refusal comes from the loader and
  // not from the search for the file.
  std::ofstream(junk / kWindowModuleFile) << "not a shared object\n";
  struct Case {
    fs::path folder;
    std::string why;
  };
  // The reasons are compared as prefixes, since the loader's own words follow the colon in the
  // second one.
  const Case refused[] = {
      {empty, "the window module " + (empty / kWindowModuleFile).string() + " is missing"},
      {junk, "the window module cannot be loaded: "},
      {OwnFolder() / "other-build", "the window module " +
                                        (OwnFolder() / "other-build" / kWindowModuleFile).string() +
                                        " belongs to another build of the program"},
  };
  for (const Case& c : refused) {
    std::string why;
    EXPECT_EQ(LoadWindowModule(c.folder, why), nullptr) << c.folder;
    EXPECT_TRUE(why.starts_with(c.why)) << why;
  }
  std::string why;
  // The counterpart of the refusals: the module built with this program loads through the same
  // call.
  EXPECT_NE(LoadWindowModule(OwnFolder(), why), nullptr) << why;
  fs::remove_all(empty);
  fs::remove_all(junk);
}

// A file that cannot be opened gives an empty string, not an error.
std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program carries its module's bytes: they load from an anonymous file, refused likewise.
TEST(WindowModuleTest, OnlyTheBytesOfAModuleOfThisBuildAreTaken) {
  if (!GraphicalShellBuilt()) GTEST_SKIP() << "built without GTK and WebKitGTK";
  const std::string other = Bytes(OwnFolder() / "other-build" / kWindowModuleFile);
  // An unreadable module would come back as no bytes and be refused as missing, so the check of
  // the build would not be reached.
  ASSERT_FALSE(other.empty());
  const std::pair<std::string, std::string> refused[] = {
      {"", "the window module is not in this program"},
      {"not a shared object\n", "the window module cannot be loaded: "},
      {other, "the window module of this program belongs to another build of the program"},
  };
  for (const auto& [image, expected] : refused) {
    std::string why;
    EXPECT_EQ(LoadWindowModuleImage(image, why), nullptr) << expected;
    EXPECT_TRUE(why.starts_with(expected)) << why;
  }
  std::string why;
  // The genuine module's bytes must load, which shows that the refusals above depend on the image
  // and not on the way of loading.
  EXPECT_NE(LoadWindowModuleImage(Bytes(OwnFolder() / kWindowModuleFile), why), nullptr) << why;
}

// A real X server for the window: Xvfb on a display number it picks itself. Without -noreset
// it would start over whenever its last client left (a screenshot), and a client connecting in
// that moment would find no display.
class Xvfb {
 public:
  // Returns once the server has reported its display number, or null when it could not be started.
  static std::unique_ptr<Xvfb> Start() {
    int fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child, which gets the write end
    // only as its standard output, the descriptor 1 named by -displayfd.
    if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    // This process closes its copy of the write end right after the start. Otherwise the read
    // below would never see the end of the pipe if the server died without writing a number.
    auto server = std::unique_ptr<Xvfb>(new Xvfb(fds[1]));
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return nullptr;
    // The server writes the bare number and a newline: "99\n" becomes ":99", the form DISPLAY
    // takes.
    server->display_ = ":" + number;
    return server;
  }
  const std::string& display() const { return display_; }

 private:
  explicit Xvfb(int display_out)
      : child_({"Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                "-noreset"},
               process::SpawnOptions{.output = display_out}) {}
  dravo::testing::Child child_;
  std::string display_;
};

// Tries the program in each folder of PATH. With "/a:/b" the pieces start at 0 and 3; the next
// start, 6, lies past the length of 5 and ends the loop.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (::access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// ImageMagick's answer about a screenshot, or empty.
std::string Magick(const std::string& command) {
  auto ran = dravo::testing::Shell(command + " 2>/dev/null");
  return ran.status == 0 ? ran.output : "";
}

// Takes a screenshot of the whole screen; false when ImageMagick failed.
bool Screenshot(const std::string& display, const fs::path& png) {
  return std::system(("DISPLAY=" + display + " import -window root " + png.string()).c_str()) == 0;
}

// The number of different colours: 1 for a blank screen, and 0 when ImageMagick gave no answer,
// because atoi reads the empty text as zero.
int Colours(const fs::path& png) {
  return std::atoi(Magick("convert " + png.string() + " -format %k info:").c_str());
}

// The colour at a point counted from the top left corner of the screen, as text such as
// "srgb(0,0,0)". The single quotes keep the braces and the percent sign from the shell.
std::string Pixel(const fs::path& png, int x, int y) {
  return Magick("convert " + png.string() + " -format '%[pixel:p{" + std::to_string(x) + "," +
                std::to_string(y) + "}]' info:");
}

TEST(GtkShellTest, ShowsTheBridgePageInAWindowUnderXvfb) {
  if (!GraphicalShellBuilt()) GTEST_SKIP() << "built without GTK and WebKitGTK";
  if (!OnPath("Xvfb") || !OnPath("import") || !OnPath("convert")) {
    GTEST_SKIP() << "needs Xvfb and ImageMagick (packages xvfb, imagemagick)";
  }
  // Declared ahead of the application and therefore destroyed after it, so the window never
  // outlives its display.
  auto xvfb = Xvfb::Start();
  if (!xvfb) GTEST_SKIP() << "Xvfb did not start";
  ScopedEnv display("DISPLAY", xvfb->display());
  // Keeps GTK from looking for the accessibility bus, which a test machine may not have.
  ScopedEnv no_a11y("NO_AT_BRIDGE", "1");
  // The web view confines its processes with bubblewrap. Where that cannot work (a root user in
  // a container without namespaces), a test run as root turns the sandbox off; the program never
  // does.
  std::optional<ScopedEnv> no_sandbox;
  if (std::system("bwrap --ro-bind / / --unshare-all --die-with-parent -- true 2>/dev/null") != 0) {
    if (::geteuid() != 0) GTEST_SKIP() << "bubblewrap cannot create the web view's sandbox here";
    // The optional stands outside this block, so the setting lasts until the test ends.
    no_sandbox.emplace("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1");
  }

  std::promise<std::string> loaded;
  auto page_title = loaded.get_future();
  bridge::Binding binding;
  ASSERT_TRUE(binding.Add("WindowTest", "Loaded", [&](const base::Context&, std::string_view args) {
    // The arguments arrive as the text of a JSON array. A promise takes one value and throws on a
    // second, so the page has to call this once per run.
    loaded.set_value(std::string(args));
    return l10n::Result<std::string>("null");
  }));
  bridge::Options bridge_options;
  auto files = test_page::Files();
  bridge_options.assets.assign(files.begin(), files.end());
  auto served = bridge::Bridge::Start(std::move(binding), std::move(bridge_options));
  ASSERT_TRUE(served) << served.error().Message();

  fs::path dir = TempDir("window-shot");
  ShellOptions options;
  options.kind = ShellOptions::Kind::kGraphical;
  // Storage and cache lie in the test's own folder, so each run starts without data from an
  // earlier one.
  options.web_data_folder = (dir / "data").string();
  options.web_cache_folder = (dir / "cache").string();
  bool shut_down = false;
  options.on_shutdown = [&] { shut_down = true; };
  auto made = MakeWindowShell(std::move(options));
  if (!made) GTEST_SKIP() << "GTK does not start on Xvfb: " << made.error().Message();
  Application& app = **made;
  ASSERT_TRUE(app.Graphical());
  WindowOptions window_options;
  window_options.title = "Varnholt Dravo";
  window_options.url = (*served)->URL();
  window_options.width = 1440;
  window_options.height = 900;
  window_options.min_width = 1024;
  window_options.min_height = 640;
  // The same colour is looked for below, at a point where the page paints nothing.
  window_options.background = {251, 248, 242, 255};
  auto window = app.CreateMainWindow(window_options);
  ASSERT_TRUE(window);

  // A 1440 x 900 window centred on the 1600 x 1000 screen: the page's blue band at its top,
  // the window's background where the page paints nothing, the bare screen around it. A loaded
  // machine can take long to start the web view and to bring the page's frame to the screen:
  // the screen is looked at until the band shows.
  const fs::path png = dir / "screen.png";
  const auto band = [&] { return Pixel(png, 800, 120) == "srgb(20,90,200)"; };
  // Both flags are written by the watcher and read here only after the join, so they need no lock.
  bool shot = false;
  bool page_loaded = false;
  std::jthread watcher([&] {
    // The page can load only while the loop runs on the test's thread, so the waiting is done on
    // this one.
    page_loaded =
        page_title.wait_for(3 * dravo::testing::kStateDeadline) == std::future_status::ready;
    for (auto until = std::chrono::steady_clock::now() + dravo::testing::kStateDeadline;
         page_loaded && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(250ms)) {
      shot = Screenshot(xvfb->display(), png);
      if (shot && band()) break;
    }
    // Reached whether or not the page loaded or the band showed; without it Run would not return.
    app.Quit();
  });
  ASSERT_TRUE(app.Run());
  watcher.join();
  EXPECT_TRUE(shut_down);
  ASSERT_TRUE(page_loaded) << "the page did not call the bridge";
  // Read only after the check that the page called: get would otherwise block for good.
  EXPECT_EQ(page_title.get(), "[\"Window test page\"]");
  ASSERT_TRUE(shot);
  // The screen, the window's background and the band make at least three colours.
  EXPECT_GT(Colours(png), 2) << "the screenshot is blank";
  EXPECT_TRUE(band()) << Pixel(png, 800, 120);
  // The window covers x from 80 to 1520 and y from 50 to 950, since (1600 - 1440) / 2 is 80 and
  // (1000 - 900) / 2 is 50. This point lies inside it, while x 40 and x 1560 below fall in the
  // bare margins on either side.
  EXPECT_EQ(Pixel(png, 800, 800), "srgb(251,248,242)");
  EXPECT_EQ(Pixel(png, 40, 500), "srgb(0,0,0)");
  EXPECT_EQ(Pixel(png, 1560, 500), "srgb(0,0,0)");
  fs::remove_all(dir);
}

// Three threads take part: one waits in the dialog, one watches the screen and quits, and the
// test's own runs the loop. No main window is made, so whatever appears on the screen is the
// dialog.
TEST(GtkShellTest, ADialogOpenWhenTheAppQuitsEndsAsACancel) {
  if (!GraphicalShellBuilt()) GTEST_SKIP() << "built without GTK and WebKitGTK";
  if (!OnPath("Xvfb") || !OnPath("import") || !OnPath("convert")) {
    GTEST_SKIP() << "needs Xvfb and ImageMagick (packages xvfb, imagemagick)";
  }
  auto xvfb = Xvfb::Start();
  if (!xvfb) GTEST_SKIP() << "Xvfb did not start";
  ScopedEnv display("DISPLAY", xvfb->display());
  ScopedEnv no_a11y("NO_AT_BRIDGE", "1");
  // GTK's settings stay in memory, so neither the user's stored ones nor the dconf service play a
  // part.
  ScopedEnv no_dconf("GSETTINGS_BACKEND", "memory");
  fs::path dir = TempDir("dialog-shot");
  ShellOptions options;
  options.kind = ShellOptions::Kind::kGraphical;
  auto made = MakeWindowShell(std::move(options));
  if (!made) GTEST_SKIP() << "GTK does not start on Xvfb: " << made.error().Message();
  Application& app = **made;
  std::shared_ptr<Dialogs> dialogs = app.GetDialogs();

  std::promise<l10n::Result<std::string>> answer;
  auto answered = answer.get_future();
  std::jthread caller([&] {
    OpenDialog folder;
    folder.title = "Open workspace";
    folder.button = "Open";
    folder.directories = true;
    folder.start = "/tmp";
    // Open blocks this thread until the dialog ends, and nobody chooses anything: only the quit
    // can release it.
    answer.set_value(dialogs->Open(folder));
  });
  int colours = 0;
  std::jthread quitter([&] {
    // A loaded machine can take many seconds to draw the dialog: look until it shows.
    const auto until = std::chrono::steady_clock::now() + dravo::testing::kStateDeadline;
    // Zero means no usable screenshot yet and one an empty screen; a second colour shows that the
    // dialog is drawn.
    while (colours <= 1 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(250ms);
      if (Screenshot(xvfb->display(), dir / "screen.png")) colours = Colours(dir / "screen.png");
    }
    app.Quit();
  });
  ASSERT_TRUE(app.Run());
  quitter.join();
  EXPECT_GT(colours, 1) << "no dialog on the otherwise empty screen";
  // Waiting with a deadline turns a dialog that never answers into a failed check at this point.
  ASSERT_EQ(answered.wait_for(dravo::testing::kStateDeadline), std::future_status::ready);
  auto chosen = answered.get();
  ASSERT_TRUE(chosen) << chosen.error().Message();
  // A quit looks to the caller like a cancel: an empty path and no error.
  EXPECT_EQ(*chosen, "");
  // With the loop gone the dialogs fail at once rather than wait.
  auto late = std::async(std::launch::async, [&] { return dialogs->Save(SaveDialog{}); });
  ASSERT_EQ(late.wait_for(dravo::testing::kStateDeadline), std::future_status::ready);
  EXPECT_TRUE(late.get().error().Is(kDialogFailed));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace dravo::desktop

// GTK, GLib, fontconfig and WebKit keep process-wide caches that they never free.
extern "C" const char* __lsan_default_suppressions() {
  // The leak checker finds this function by its name, hence the C linkage. A leak is ignored when
  // a pattern matches part of a library's name in its stack, so "libpango" covers the whole family
  // of that name.
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libpango\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libwebkit2gtk-4.1.so\n";
}

// The window's libraries come with dlopen, their thread-local blocks with them, and the leak
// checker of this toolchain misreads such blocks at exit and crashes; it leaves them alone.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
