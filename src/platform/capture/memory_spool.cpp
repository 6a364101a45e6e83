/*
 * Keeps body files as strings in a map behind one mutex and can be told to fail at create, write
 * or close. An open File shares its Entry with the map, so Contents sees bytes as they arrive, and
 * a file removed while open keeps its own bytes until it is destroyed. Files lock the spool's
 * mutex, so the spool must outlive them.
 */
#include "platform/capture/memory_spool.h"

namespace dravo::capture {

class MemorySpool::File : public SpoolFile {
 public:
  File(MemorySpool& spool, std::shared_ptr<Entry> entry)
      : spool_(spool), entry_(std::move(entry)) {}

  l10n::Result<void> Write(std::string_view bytes) override {
    std::lock_guard lock(spool_.mu_);
    if (closed_) return std::unexpected(l10n::Error::Plain("write on a closed file"));
    auto limit = spool_.faults_.write_after;
    // The limit applies to this file's size after the write, and a refused write stores nothing:
    // with a limit of 10 and 8 bytes held, 2 more fit and 3 fail.
    if (limit && static_cast<std::int64_t>(entry_->bytes.size() + bytes.size()) > *limit) {
      return std::unexpected(l10n::Error::Plain("no space left on device"));
    }
    entry_->bytes.append(bytes);
    return {};
  }

  l10n::Result<void> Close() override {
    std::lock_guard lock(spool_.mu_);
    // Set before the fault is looked at, so even a failed close ends writing.
    closed_ = true;
    if (spool_.faults_.close) return std::unexpected(l10n::Error::Plain("close failed"));
    return {};
  }

 private:
  MemorySpool& spool_;
  std::shared_ptr<Entry> entry_;
  bool closed_ = false;
};

l10n::Result<std::unique_ptr<SpoolFile>> MemorySpool::Create(std::string_view name) {
  std::lock_guard lock(mu_);
  // Counted before the checks, so failed attempts count too.
  ++creates_;
  if (faults_.create) return std::unexpected(l10n::Error::Plain("no workspace is open"));
  if (files_.contains(name)) return std::unexpected(l10n::Error::Plain("file exists"));
  auto entry = std::make_shared<Entry>();
  files_.emplace(std::string(name), entry);
  return std::make_unique<File>(*this, entry);
}

void MemorySpool::Remove(std::string_view name) {
  std::lock_guard lock(mu_);
  if (auto it = files_.find(name); it != files_.end()) files_.erase(it);
  // Recorded even when no such file existed, so a name removed twice appears twice.
  removed_.emplace_back(name);
}

std::optional<std::string> MemorySpool::Contents(std::string_view name) const {
  std::lock_guard lock(mu_);
  auto it = files_.find(name);
  if (it == files_.end()) return std::nullopt;
  return it->second->bytes;
}

std::vector<std::string> MemorySpool::Names() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> names;
  for (const auto& [name, entry] : files_) names.push_back(name);
  return names;
}

int MemorySpool::creates() const {
  std::lock_guard lock(mu_);
  return creates_;
}

std::vector<std::string> MemorySpool::removed() const {
  std::lock_guard lock(mu_);
  return removed_;
}

}  // namespace dravo::capture
