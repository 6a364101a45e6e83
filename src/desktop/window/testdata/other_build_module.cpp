// A window module of another build: its stamp differs from the program's in the revision, so a
// program must refuse it before calling anything else of it.

#include <cstdlib>
#include <string>

#include "desktop/window/window_module.h"

namespace {

constexpr dravo::desktop::WindowModuleStamp OtherStamp() {
  dravo::desktop::WindowModuleStamp stamp = dravo::desktop::ThisBuildStamp();
  stamp.revision += 1;
  return stamp;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const dravo::desktop::WindowModuleStamp*
dravo_window_module_stamp() {
  static constexpr dravo::desktop::WindowModuleStamp stamp = OtherStamp();
  return &stamp;
}

extern "C" __attribute__((visibility("default"))) dravo::desktop::Application*
dravo_window_module_open(dravo::desktop::ShellOptions&, const dravo::desktop::WindowHost&,
                         std::string&) {
  std::abort();
}
