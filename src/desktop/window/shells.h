#pragma once

// The two kinds of window shell and what they share (internal).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/window/window_module.h"
#include "desktop/window/window_shell.h"

namespace dravo::desktop {

// Opens addresses and documents with "xdg-open".
class XdgOpener : public BrowserOpener {
 public:
  l10n::Result<void> Open(std::string_view target) override;
};

std::unique_ptr<Application> MakeHeadlessShell(ShellOptions options);

// Whether DISPLAY or WAYLAND_DISPLAY names a display.
bool DisplayNamed();

// Empty when the window cannot start here (no display, no usable window module, GTK refuses, or
// not built in); the reason is in `why`. `options` are taken only when it starts.
std::unique_ptr<Application> MakeGtkShell(ShellOptions& options, std::string& why);

// The entry of the window module in `folder`, loaded for the rest of the process; nullptr with
// the reason in `why` when the module is missing, does not load, or belongs to another build.
WindowModuleOpenFn* LoadWindowModule(const std::filesystem::path& folder, std::string& why);
// The same for a module's bytes (the program's own), loaded from an anonymous file.
WindowModuleOpenFn* LoadWindowModuleImage(std::string_view image, std::string& why);

}  // namespace dravo::desktop
