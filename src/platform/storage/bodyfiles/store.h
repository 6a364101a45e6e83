#pragma once

// The flat folder of captured bodies too large to keep inline in the traffic database
// (".varnholt/bodies"). The database names a body by its file name; this store validates those
// names, writes, opens, rewrites and deletes the files, adds up their sizes and sweeps files no
// record refers to. It never follows a symbolic link out of the folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "l10n/error.h"
#include "platform/safefs/safefs.h"

namespace dravo::bodyfiles {

using l10n::Error;
using l10n::Result;

extern const Error kInvalidName;
extern const Error kNotFound;

struct Writing;

// A body file being written. Closing it (or dropping it) tells the store it is finished, so that
// a sweep may consider it from then on.
class Writer {
 public:
  Writer(Writer&&) noexcept = default;
  Writer& operator=(Writer&& other) noexcept;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer();

  Result<void> Write(std::string_view bytes);
  Result<void> Close();

 private:
  friend class Store;
  Writer(safefs::File file, std::shared_ptr<Writing> writing, std::string name);
  void Finish();

  safefs::File file_;
  std::shared_ptr<Writing> writing_;
  std::string name_;
};

// One per open workspace; copies share what is being written.
class Store {
 public:
  explicit Store(std::filesystem::path root);

  const std::filesystem::path& Root() const { return root_; }
  // Names start with an ASCII letter or digit and go on with letters, digits, ".", "_", "-".
  Result<std::filesystem::path> Path(std::string_view name) const;
  // A new, empty file of that name (an old one is replaced); the folder is made when missing.
  Result<Writer> Create(std::string_view name) const;
  Result<safefs::File> Open(std::string_view name) const;
  // Rewrites a body through a temporary file beside it; readers see the old or the new body.
  // The callback's own error is returned unchanged.
  Result<void> Replace(std::string_view name,
                       const std::function<Result<void>(safefs::File&)>& write) const;
  // Best effort: failures and invalid names are ignored.
  void Remove(std::string_view name) const;
  void RemoveAll(const std::vector<std::string>& names) const;
  // The sizes of those names that are regular files.
  std::int64_t Bytes(const std::vector<std::string>& names) const;
  // The sizes of all regular files in the folder; 0 when it is missing.
  Result<std::int64_t> TotalBytes() const;
  // Deletes regular files with valid names that `keep` rejects, that were last modified at or
  // before `limit`, and that are not being written through this store right now. Gives the
  // number of files deleted. `young`, when given, receives the latest modification time of the
  // files spared only for being newer than `limit` (unchanged when there were none).
  Result<int> Sweep(const std::function<bool(std::string_view)>& keep, base::Time limit,
                    std::optional<base::Time>* young = nullptr) const;

 private:
  std::filesystem::path root_;
  std::shared_ptr<Writing> writing_;
};

}  // namespace dravo::bodyfiles
