#pragma once

// What one archived file says of itself: decoded as the workspace reads the record of its
// kind, normalised and validated, so that an import never writes a file the workspace would
// refuse.

#include <string>
#include <string_view>
#include <vector>

#include "l10n/error.h"

namespace dravo::archive {

struct FileFacts {
  std::string id;  // as stored, before normalisation
  std::string name;
  std::vector<std::string> secrets;
};

l10n::Result<FileFacts> CheckFile(std::string_view path, std::string_view kind,
                                  std::string_view data);

}  // namespace dravo::archive
