#pragma once

// The only ways the front-end services reach the window shell. The desktop program implements
// them over its window; tests use doubles.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "l10n/error.h"

namespace dravo::api {

// Sends named events to the front end. Each data item is one JSON text: none gives an event
// without data, one gives that value, several give the list of them.
class Broadcaster {
 public:
  virtual ~Broadcaster() = default;
  virtual void Emit(std::string_view name, std::vector<std::string> data = {}) = 0;
  // Whether an event emitted now may reach a page; false lets a sender skip encoding its data.
  virtual bool Listening() const { return true; }
};

// Emits one event whose data is `value` as JSON; a value that cannot be encoded sends nothing.
template <class T>
void EmitValue(Broadcaster& broadcast, std::string_view name, const T& value) {
  auto json = base::json::Marshal(value);
  if (json) broadcast.Emit(name, {std::move(*json)});
}

// Where `FileSaver::Save` lets its caller write the chosen file.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  virtual l10n::Result<void> Write(std::string_view bytes) = 0;
};

// Cancelling the save dialog: callers compare with this value to tell a cancel from a failure.
extern const l10n::Error kSaveCanceled;
// The save dialog before the window exists.
extern const l10n::Error kSaverUnavailable;
// Pickers and openers before the window exists.
extern const l10n::Error kShellUnavailable;

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // Shows the save dialog with `title` as its message and `file_name` proposed; the chosen path,
  // or kSaveCanceled.
  virtual l10n::Result<std::string> Choose(std::string_view title, std::string_view file_name) = 0;
};

class FileSaver : public FileChooser {
 public:
  using WriteFunction = std::function<l10n::Result<void>(FileWriter& file)>;
  // Choose, then creates the file and lets `write` fill it; a failed write leaves no file.
  virtual l10n::Result<std::string> Save(std::string_view title, std::string_view file_name,
                                         const WriteFunction& write) = 0;
};

struct DirectoryRequest {
  std::string title;
  std::string button;
  std::string start;  // empty for the dialog's default
};

// Above what each document reader takes (16 MiB), so that it refuses with its own message, and a
// bound on what one such choice puts on disk when the file has to be uploaded first.
inline constexpr std::uint64_t kDocumentUploadBytes = std::uint64_t{64} << 20;

struct FileRequest {
  std::string title;
  std::string button;
  // The most a copy of the chosen file may take where one is made (without a window); 0 for a
  // reader that takes files of any size.
  std::uint64_t max_bytes = 0;
  // The asking call's cancellation: without a window, the page's chooser is withdrawn when the
  // page that asked goes away, and the choice ends as cancelled.
  std::stop_token cancel;
};

class FileOpener {
 public:
  virtual ~FileOpener() = default;
  // The chosen file; empty when the user cancelled.
  virtual l10n::Result<std::string> ChooseFile(const FileRequest& request) = 0;
};

class Shell : public FileOpener {
 public:
  // The chosen folder; empty when the user cancelled.
  virtual l10n::Result<std::string> ChooseDirectory(const DirectoryRequest& request) = 0;
  // Hand the text to the system's default handler; the callers decide what may be opened.
  virtual l10n::Result<void> OpenFile(std::string_view path) = 0;
  virtual l10n::Result<void> OpenURL(std::string_view address) = 0;
  // Shows the file selected in the system file manager.
  virtual l10n::Result<void> Reveal(std::string_view path) = 0;
  // The page is shown in the program's window, which has the system dialogs; without one it is
  // shown in the system browser.
  virtual bool Windowed() const = 0;
};

}  // namespace dravo::api
