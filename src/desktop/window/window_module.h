#pragma once

// The window module (internal): the GTK window with its WebKit view, built as a shared module
// whose bytes the program carries and loads only when a window is to open, so that a program
// without a display never maps the window toolkit. The module links none of the program's own code:
// what it needs of it (the opener, its errors, its log) comes in the WindowHost. Program and module
// are built from this header; a module whose stamp differs from the program's is refused before
// any of it runs.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/shared/product.h"
#include "desktop/window/window_shell.h"

namespace dravo::desktop {

// The module's file name in the build (and in a folder given to LoadWindowModule).
inline constexpr char kWindowModuleFile[] = "dravo-window.so";

// What the program hands the module.
struct WindowHost {
  std::shared_ptr<BrowserOpener> opener;
  // kDialogFailed itself, so that callers can compare with it.
  l10n::Error dialog_failed;
  std::function<l10n::Error(std::string text)> plain_error;
  std::function<void(logging::Level level, std::string_view message, const logging::Attrs& attrs)>
      log;
};

// Raise when the entry points or what crosses them change in a way the sizes do not show.
inline constexpr unsigned kWindowModuleRevision = 1;

// Plain data only: read before anything else of the module is trusted.
struct WindowModuleStamp {
  unsigned revision;
  std::size_t sizes[7];
  const char* version;  // the program's
  const char* compiler;
};

constexpr WindowModuleStamp ThisBuildStamp() {
  return {kWindowModuleRevision,
          {sizeof(ShellOptions), sizeof(WindowOptions), sizeof(MenuItem), sizeof(WindowHost),
           sizeof(l10n::Error), sizeof(logging::Logger), sizeof(std::function<void()>)},
          app::kVersion.data(),
          __VERSION__};
}

// The module's entry points, looked up by these names.
inline constexpr char kWindowModuleStampSymbol[] = "dravo_window_module_stamp";
inline constexpr char kWindowModuleOpenSymbol[] = "dravo_window_module_open";
using WindowModuleStampFn = const WindowModuleStamp*();
// Starts GTK and makes the shell, or answers nullptr with the reason in `why`; `options` are
// taken only on success.
using WindowModuleOpenFn = Application*(ShellOptions& options, const WindowHost& host,
                                        std::string& why);

}  // namespace dravo::desktop
