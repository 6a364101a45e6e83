#pragma once

// A read-only tree of files that an import copies from: a folder on disk, or files built into
// the program. Paths are relative to the tree's root with "/" between names; "" is the root.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/embedded.h"
#include "l10n/error.h"
#include "platform/storage/vault/listing.h"

namespace dravo::vault {

class SourceTree {
 public:
  virtual ~SourceTree() = default;
  // The entries of a folder in byte order of their names, hidden ones included; symbolic links
  // and other special entries are of type kOther.
  virtual l10n::Result<std::vector<Entry>> List(std::string_view folder) const = 0;
  virtual l10n::Result<std::string> Read(std::string_view file) const = 0;
  // Writes the file as a new file at `target`; by default read whole first. A tree of large
  // files streams them instead.
  virtual l10n::Result<void> WriteTo(std::string_view file,
                                     const std::filesystem::path& target) const;
};

// A folder on disk; nothing behind a symbolic link is listed or read.
class DiskTree final : public SourceTree {
 public:
  explicit DiskTree(std::filesystem::path root) : root_(std::move(root)) {}

  l10n::Result<std::vector<Entry>> List(std::string_view folder) const override;
  l10n::Result<std::string> Read(std::string_view file) const override;

 private:
  std::filesystem::path root_;
};

// Files built into the program, named by their paths; folders are the names' prefixes.
class EmbeddedTree final : public SourceTree {
 public:
  explicit EmbeddedTree(std::span<const base::EmbeddedFile> files) : files_(files) {}

  l10n::Result<std::vector<Entry>> List(std::string_view folder) const override;
  l10n::Result<std::string> Read(std::string_view file) const override;

 private:
  std::span<const base::EmbeddedFile> files_;
};

// The folder `prefix` of another tree as a tree of its own; paths with "." or ".." segments
// are refused, so nothing outside the folder is reached.
class SubTree final : public SourceTree {
 public:
  SubTree(std::shared_ptr<const SourceTree> base, std::string prefix)
      : base_(std::move(base)), prefix_(std::move(prefix)) {}

  l10n::Result<std::vector<Entry>> List(std::string_view folder) const override;
  l10n::Result<std::string> Read(std::string_view file) const override;

 private:
  l10n::Result<std::string> Inside(std::string_view path) const;

  std::shared_ptr<const SourceTree> base_;
  std::string prefix_;
};

}  // namespace dravo::vault
