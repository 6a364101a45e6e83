// Loading the window module, which the program carries: only when a window is to open.

#include "desktop/window/window_module.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/scope_guard.h"
#include "desktop/window/shells.h"
#if DRAVO_WINDOW_MODULE_BUILT
#include "embedded/dravo_window_module_image.h"
#endif

namespace dravo::desktop {

bool GraphicalShellBuilt() { return DRAVO_WINDOW_MODULE_BUILT != 0; }

bool DisplayNamed() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

namespace {

bool SameStamp(const WindowModuleStamp& a, const WindowModuleStamp& b) {
  if (a.revision != b.revision) return false;
  for (std::size_t i = 0; i < std::size(a.sizes); ++i) {
    if (a.sizes[i] != b.sizes[i]) return false;
  }
  return a.version != nullptr && a.compiler != nullptr && std::strcmp(a.version, b.version) == 0 &&
         std::strcmp(a.compiler, b.compiler) == 0;
}

// The window module's bytes, carried in the program itself.
std::string_view EmbeddedWindowModule() {
#if DRAVO_WINDOW_MODULE_BUILT
  const auto files = window_image::Files();
  return files.empty() ? std::string_view() : files.front().data;
#else
  return {};
#endif
}

// dlopen of `file` and the checks of its stamp; `what` names the module in the reasons, and
// `loaded` tells whether the loader took the file in, refused or not.
WindowModuleOpenFn* OpenWindowModule(const std::string& file, const std::string& what,
                                     std::string& why, bool* loaded = nullptr) {
  // dlerror's text belongs to the thread, but concurrent loads would still interleave.
  static std::mutex mu;
  std::lock_guard lock(mu);
  // Never closed: the shell, its callbacks and what they queued live in the module.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    why = "the window module cannot be loaded: " + std::string(error ? error : what);
    return nullptr;
  }
  if (loaded != nullptr) *loaded = true;
  auto* stamp = reinterpret_cast<WindowModuleStampFn*>(::dlsym(handle, kWindowModuleStampSymbol));
  auto* open = reinterpret_cast<WindowModuleOpenFn*>(::dlsym(handle, kWindowModuleOpenSymbol));
  if (stamp == nullptr || open == nullptr) {
    why = "the window module " + what + " has no entry points";
    return nullptr;
  }
  const WindowModuleStamp* theirs = stamp();
  if (theirs == nullptr || !SameStamp(*theirs, ThisBuildStamp())) {
    why = "the window module " + what + " belongs to another build of the program";
    return nullptr;
  }
  return open;
}

}  // namespace

WindowModuleOpenFn* LoadWindowModule(const std::filesystem::path& folder, std::string& why) {
  const std::filesystem::path file = folder / kWindowModuleFile;
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_regular_file(file, ec)) {
    why = "the window module " + file.string() + " is missing";
    return nullptr;
  }
  return OpenWindowModule(file.string(), file.string(), why);
}

WindowModuleOpenFn* LoadWindowModuleImage(std::string_view image, std::string& why) {
  if (image.empty()) {
    why = "the window module is not in this program";
    return nullptr;
  }
  // An anonymous file of the program's own bytes: nothing on disk can stand in for it, and a
  // program swapped by an update brings its own.
  const int fd = ::memfd_create("dravo-window", MFD_CLOEXEC);
  if (fd < 0) {
    why = std::string("the window module cannot be unpacked: ") + std::strerror(errno);
    return nullptr;
  }
  // Kept open once loaded: the loader knows the module by this path, and a later load of a
  // reused descriptor number would be taken for it.
  bool loaded = false;
  base::ScopeGuard close_fd([fd, &loaded] {
    if (!loaded) ::close(fd);
  });
  for (std::string_view left = image; !left.empty();) {
    const ssize_t wrote = ::write(fd, left.data(), left.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      why = std::string("the window module cannot be unpacked: ") + std::strerror(errno);
      return nullptr;
    }
    left.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return OpenWindowModule("/proc/self/fd/" + std::to_string(fd), "of this program", why, &loaded);
}

std::unique_ptr<Application> MakeGtkShell(ShellOptions& options, std::string& why) {
  if (!GraphicalShellBuilt()) {
    why = "the window was not built into this program";
    return nullptr;
  }
  // No display, no window: the module is not even loaded.
  if (!DisplayNamed()) {
    why = "no display (DISPLAY and WAYLAND_DISPLAY are unset)";
    return nullptr;
  }
  WindowModuleOpenFn* open = LoadWindowModuleImage(EmbeddedWindowModule(), why);
  if (open == nullptr) return nullptr;
  const logging::Logger logger = options.logger;
  const WindowHost host{
      .opener = std::make_shared<XdgOpener>(),
      .dialog_failed = kDialogFailed,
      .plain_error = [](std::string text) { return l10n::Error::Plain(std::move(text)); },
      .log = [logger](logging::Level level, std::string_view message,
                      const logging::Attrs& attrs) { logger.Log(level, message, attrs); },
  };
  return std::unique_ptr<Application>(open(options, host, why));
}

}  // namespace dravo::desktop
