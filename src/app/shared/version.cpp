// The version the program reports: kVersion, unless the build names another (only the update
// tests' programs do, to play an older and a newer release; they compile this file themselves).
// Alone in its file, so that such a program links none of the library's definition.

#include "app/shared/product.h"

namespace dravo::app {

std::string_view ProgramVersion() {
#ifdef DRAVO_PROGRAM_VERSION
  return DRAVO_PROGRAM_VERSION;
#else
  return kVersion;
#endif
}

}  // namespace dravo::app
