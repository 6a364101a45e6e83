// Loading the window module: only when a window is to open, from the program's own folder.

#include "desktop/window/window_module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "desktop/window/shells.h"

namespace dravo::desktop {

bool GraphicalShellBuilt() { return DRAVO_WINDOW_MODULE_BUILT != 0; }

namespace {

bool SameStamp(const WindowModuleStamp& a, const WindowModuleStamp& b) {
  if (a.revision != b.revision) return false;
  for (std::size_t i = 0; i < std::size(a.sizes); ++i) {
    if (a.sizes[i] != b.sizes[i]) return false;
  }
  return a.version != nullptr && a.compiler != nullptr && std::strcmp(a.version, b.version) == 0 &&
         std::strcmp(a.compiler, b.compiler) == 0;
}

// The folder of the running program (/proc/self/exe, links resolved); empty when unknown.
std::filesystem::path ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

bool DisplayNamed() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

WindowModuleOpenFn* LoadWindowModule(const std::filesystem::path& folder, std::string& why) {
  const std::filesystem::path file = folder / kWindowModuleFile;
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_regular_file(file, ec)) {
    why = "the window module " + file.string() + " is missing";
    return nullptr;
  }
  // dlerror's text belongs to the thread, but concurrent loads would still interleave.
  static std::mutex mu;
  std::lock_guard lock(mu);
  // Never closed: the shell, its callbacks and what they queued live in the module.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    why = "the window module cannot be loaded: " + std::string(error ? error : file.string());
    return nullptr;
  }
  auto* stamp = reinterpret_cast<WindowModuleStampFn*>(::dlsym(handle, kWindowModuleStampSymbol));
  auto* open = reinterpret_cast<WindowModuleOpenFn*>(::dlsym(handle, kWindowModuleOpenSymbol));
  if (stamp == nullptr || open == nullptr) {
    why = "the window module " + file.string() + " has no entry points";
    return nullptr;
  }
  const WindowModuleStamp* theirs = stamp();
  if (theirs == nullptr || !SameStamp(*theirs, ThisBuildStamp())) {
    why = "the window module " + file.string() + " belongs to another build of the program";
    return nullptr;
  }
  return open;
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
  WindowModuleOpenFn* open = LoadWindowModule(ProgramFolder(), why);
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
