#pragma once

// Change notification of single folders on inotify. Each watch covers one folder and the files
// directly in it; the caller adds sub-folders itself.

#include <sys/types.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "l10n/error.h"
#include "platform/safefs/safefs.h"

namespace dravo::watch {

// Read's failure when the queue overflowed: notifications were lost, any file may have changed.
extern const l10n::Error kChangesLost;

enum Op : unsigned {
  kCreate = 1,  // also a name moved into the folder
  kWrite = 2,
  kRemove = 4,
  kRename = 8,  // a name moved out of the folder
  kChmod = 16,
};

struct Notification {
  std::string path;  // the folder's path as added, "/" and the entry's name
  unsigned ops = 0;
};

class Notifier {
 public:
  static l10n::Result<Notifier> New();

  Notifier(Notifier&&) = default;
  Notifier& operator=(Notifier&&) = default;

  // Watches one folder, not following a symbolic link; adding a folder again renames its watch.
  l10n::Result<void> Add(const std::string& folder);
  // Readable when notifications are waiting.
  int fd() const { return file_.fd(); }
  // Reads what is waiting without blocking: notifications in order, and failures such as a
  // queue overflow (notifications were lost).
  void Read(std::vector<Notification>& notifications, std::vector<l10n::Error>& failures);
  // Ends every watch.
  l10n::Result<void> Close();

  std::size_t watches() const { return folders_.size(); }

 private:
  struct Folder {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
  };

  explicit Notifier(safefs::File file) : file_(std::move(file)) {}
  void Forget(int wd);
  void DropIfMoved(int wd);

  safefs::File file_;
  std::unordered_map<int, Folder> folders_;
};

}  // namespace dravo::watch
