#pragma once

// The bytes an import reads from its source, and the helpers that name and place it.

#include <string>
#include <string_view>
#include <vector>

#include "app/client/client_imports.h"
#include "base/context.h"
#include "fetch/fetcher.h"
#include "l10n/error.h"

namespace dravo::app {

struct ImportBytes {
  std::string bytes;
  std::string url;          // the final address of a download; empty otherwise
  std::string source_name;  // the stem of the file or document name; may be empty
};

// A download, a file or the pasted text; problems as ImportErrors, an unknown kind as
// kImportSourceUnknown.
l10n::Result<ImportBytes> ReadImportSource(const base::Context& ctx, const fetch::Fetcher& fetcher,
                                           const ImportSource& source);

// The bytes of a regular file of at most 16 MiB. The path is examined before anything opens
// it, and it is opened without following a link and without blocking, so a FIFO or device
// never stalls the call.
l10n::Result<std::string> ReadImportFile(const std::string& path);

// The last path element ("/" or "\" separated) without its extension, trimmed; "", "." and ".."
// give the empty stem, and so does a name that is only an extension (".env").
std::string FileStem(std::string_view path);

// The first of `base`, "base 2", "base 3"... that none of `taken` carries, compared without
// regard to case over all of Unicode.
std::string FreeName(std::string_view base, const std::vector<std::string>& taken);

}  // namespace dravo::app
