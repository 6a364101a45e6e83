#pragma once

// Small mock body files kept in memory between answers, so that an answer does not open and read
// its file every time. A held body's file stays open, and before each answer its size, times and
// links are looked at: a write moves its times, and a name removed or replaced leaves it without
// links. A folder moved away with another put in its place leaves the held file as it was, so a
// body is held only for the definitions it was read under: the reload that such a change brings
// makes it read again by its name. Only files on a local disk are held, and only once their last
// change lies well before the read, since a write within the same tick of the file system's clock
// leaves the times as they were.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "l10n/error.h"
#include "mockserver/server.h"
#include "platform/safefs/safefs.h"

namespace dravo::app::mockbodies {

class HeldBodies {
 public:
  struct Limits {
    std::int64_t each = std::int64_t{64} << 10;   // larger bodies are read for every answer
    std::int64_t total = std::int64_t{16} << 20;  // beyond it, new bodies are not held
    std::size_t files = 256;                      // the open files it keeps at most
    // How long before the read the file's last change must lie. Two seconds also cover file
    // systems that keep times in whole seconds or two.
    std::chrono::nanoseconds settled = std::chrono::seconds{2};
  };

  HeldBodies() = default;
  explicit HeldBodies(Limits limits) : limits_(limits) {}

  // The definitions an answer was found in; any object whose replacement marks a reload.
  using Definitions = std::shared_ptr<const void>;

  // The engine's opener of the body file; none for an empty path. It is called within an answer,
  // while the responder that owns these bodies lives.
  mockserver::BodyOpener Opener(std::string path, Definitions definitions);
  // The body: held bytes while their file is unchanged and the definitions are those it was
  // held under, else the file opened safely by its name, and read and held when small.
  l10n::Result<mockserver::OpenedBody> Open(const std::string& path,
                                            const Definitions& definitions = nullptr);

 private:
  struct Held {
    safefs::File file;
    safefs::FileInfo info;
    std::shared_ptr<const std::string> bytes;
    std::weak_ptr<const void> definitions;  // weak: a reload frees the old ones
  };

  static bool Unchanged(const safefs::FileInfo& was, const safefs::FileInfo& now);
  void Keep(const std::string& path, Held held);
  void Drop(const std::string& path);

  Limits limits_;
  std::shared_mutex mu_;  // shared while answers look, alone while an entry comes or goes
  std::unordered_map<std::string, Held> held_;
  std::int64_t total_ = 0;
};

}  // namespace dravo::app::mockbodies
