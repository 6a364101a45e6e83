#pragma once

// Test doubles of the window shell for the services' tests.

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/shell.h"
#include "platform/safefs/safefs.h"

namespace dravo::api::testing {

struct Event {
  std::string name;
  std::vector<std::string> data;  // JSON texts
  std::thread::id thread;         // the file watcher emits from its own
};

class RecordingBroadcaster : public Broadcaster {
 public:
  void Emit(std::string_view name, std::vector<std::string> data = {}) override {
    std::lock_guard lock(mu_);
    events_.push_back({std::string(name), std::move(data), std::this_thread::get_id()});
  }
  // Events emitted by calls made on this thread, leaving out the watcher's late ones.
  std::size_t EmittedHere() const {
    std::lock_guard lock(mu_);
    const auto here = std::this_thread::get_id();
    return static_cast<std::size_t>(std::count_if(
        events_.begin(), events_.end(), [&](const Event& e) { return e.thread == here; }));
  }
  std::vector<Event> Events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::string> Names() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> names;
    for (const auto& e : events_) names.push_back(e.name);
    return names;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }
  bool Listening() const override { return listening_; }
  void SetListening(bool listening) { listening_ = listening; }

 private:
  std::atomic<bool> listening_{true};
  mutable std::mutex mu_;
  std::vector<Event> events_;
};

// Answers the save dialog with `chosen` (empty: the user cancels) and writes the file for real.
class FakeFileSaver : public FileSaver {
 public:
  std::string chosen;
  std::vector<std::string> titles, file_names;  // what the dialogs were asked

  l10n::Result<std::string> Choose(std::string_view title, std::string_view file_name) override {
    titles.emplace_back(title);
    file_names.emplace_back(file_name);
    if (chosen.empty()) return std::unexpected(kSaveCanceled);
    return chosen;
  }
  l10n::Result<std::string> Save(std::string_view title, std::string_view file_name,
                                 const WriteFunction& write) override {
    auto path = Choose(title, file_name);
    if (!path) return path;
    struct Buffer : FileWriter {
      std::string bytes;
      l10n::Result<void> Write(std::string_view b) override {
        bytes.append(b);
        return {};
      }
    } buffer;
    if (auto written = write(buffer); !written) return std::unexpected(written.error());
    if (auto saved = safefs::WriteFile(*path, buffer.bytes, 0644); !saved)
      return std::unexpected(saved.error());
    return path;
  }
};

// Pickers answer with the configured paths; openers and reveal only record what they were given.
class FakeShell : public Shell {
 public:
  std::string directory, file;  // what the pickers answer (empty: cancelled)
  std::vector<std::string> opened_files, opened_urls, revealed;
  std::vector<DirectoryRequest> directory_requests;
  std::vector<FileRequest> file_requests;

  l10n::Result<std::string> ChooseDirectory(const DirectoryRequest& request) override {
    directory_requests.push_back(request);
    return directory;
  }
  l10n::Result<std::string> ChooseFile(const FileRequest& request) override {
    file_requests.push_back(request);
    return file;
  }
  l10n::Result<void> OpenFile(std::string_view path) override {
    opened_files.emplace_back(path);
    return {};
  }
  l10n::Result<void> OpenURL(std::string_view address) override {
    opened_urls.emplace_back(address);
    return {};
  }
  l10n::Result<void> Reveal(std::string_view path) override {
    revealed.emplace_back(path);
    return {};
  }
  bool windowed = true;
  bool Windowed() const override { return windowed; }
};

}  // namespace dravo::api::testing
