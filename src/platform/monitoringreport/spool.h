#pragma once

// The CSV rows of one report part while they wait for their turn: held in memory up to a limit,
// the rest in a private temporary file that lives only as long as the spool.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "l10n/error.h"
#include "platform/monitoringreport/byte_stream.h"

namespace dravo::monitoringreport {

class Spool final : public ByteSink {
 public:
  // The spill file is made in `dir` (the system's temporary folder when empty), named by
  // `pattern` with its last "*" replaced by a random string (appended when there is none).
  Spool(std::filesystem::path dir, std::string pattern, std::size_t limit);
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  // Closes, so no spill file outlives its spool.
  ~Spool() override;

  // Into memory while it then holds at most the limit; from the first write that would pass it
  // on, this write and every later one go to the spill file.
  l10n::Result<void> Write(std::string_view bytes) override;
  // The whole content from its first byte: the memory bytes, then the spill file's. Valid until
  // the next Write or Close.
  l10n::Result<std::unique_ptr<ByteSource>> Reader();
  // Drops the memory and deletes the spill file; closing and deleting failures are joined.
  l10n::Result<void> Close();

  // Empty until the spool spills.
  const std::filesystem::path& SpillPath() const { return spill_path_; }

 private:
  class ContentReader;

  l10n::Result<void> Spill();

  std::filesystem::path dir_;
  std::string pattern_;
  std::size_t limit_;
  std::string memory_;
  int fd_ = -1;
  std::filesystem::path spill_path_;
};

}  // namespace dravo::monitoringreport
