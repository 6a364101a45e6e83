#pragma once

// Reading and writing workspace archives: a ZIP file with "manifest.json" first and then every
// listed file. The reader trusts nothing in the archive: every limit is checked on the declared
// sizes and counts before anything is unpacked, every name and listed path must keep the path
// rules, and every listed file must match the manifest's kind, size, digest and identifier and
// decode as the record of its kind. Both keep no state.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "domain/archive/records.h"
#include "l10n/error.h"

namespace dravo::archive {

// Bytes that can be read at any offset.
class Source {
 public:
  virtual ~Source() = default;
  // Up to `size` bytes at the offset into `into`; fewer only at the end.
  virtual l10n::Result<std::size_t> ReadAt(std::int64_t offset, char* into,
                                           std::size_t size) const = 0;
};

// A source over bytes that outlive it.
class BytesSource : public Source {
 public:
  explicit BytesSource(std::string_view bytes) : bytes_(bytes) {}
  l10n::Result<std::size_t> ReadAt(std::int64_t offset, char* into,
                                   std::size_t size) const override;

 private:
  std::string_view bytes_;
};

// Takes the archive's bytes in order, once each.
using Destination = std::function<l10n::Result<void>(std::string_view bytes)>;

// Every failure carries a Problem (problems.h).
l10n::Result<Archive> Read(const Source& source, std::int64_t size);

// Writes the files sorted by path after the manifest, whose "format", "createdAt" and "files"
// it sets; gives the manifest as written. A failure leaves what was written in the destination.
l10n::Result<Manifest> Write(const Destination& destination, Manifest manifest,
                             const std::vector<File>& files);

}  // namespace dravo::archive
