// The program built without GTK and WebKit: always headless.

#include "desktop/window/shells.h"

namespace dravo::desktop {

bool GraphicalShellBuilt() { return false; }

std::unique_ptr<Application> MakeGtkShell(ShellOptions&, std::string& why) {
  why = "the window was not built into this program";
  return nullptr;
}

}  // namespace dravo::desktop
