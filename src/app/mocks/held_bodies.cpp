#include "app/mocks/held_bodies.h"

#include <mutex>
#include <utility>

#include "app/mocks/mock_bodies.h"
#include "base/time.h"
#include "platform/storage/vault/rule_bodies.h"

namespace dravo::app::mockbodies {

namespace {

// Whether both point into the same object, even after the held one was freed.
bool SameDefinitions(const std::weak_ptr<const void>& held,
                     const HeldBodies::Definitions& current) {
  return !held.owner_before(current) && !current.owner_before(held);
}

}  // namespace

mockserver::BodyOpener HeldBodies::Opener(std::string path, Definitions definitions) {
  if (path.empty()) return nullptr;
  return [this, path = std::move(path), definitions = std::move(definitions)] {
    return Open(path, definitions);
  };
}

l10n::Result<mockserver::OpenedBody> HeldBodies::Open(const std::string& path,
                                                      const Definitions& definitions) {
  bool stale = false;
  {
    std::shared_lock lock(mu_);
    if (auto it = held_.find(path); it != held_.end()) {
      const Held& held = it->second;
      if (SameDefinitions(held.definitions, definitions)) {
        if (auto now = held.file.Stat(); now && Unchanged(held.info, *now)) {
          return mockserver::OpenedBody{nullptr, held.info.size, held.bytes};
        }
      }
      stale = true;
    }
  }
  if (stale) Drop(path);

  base::Time read_at = base::Now();
  auto opened = vault::OpenBody(path);
  if (!opened) return std::unexpected(opened.error());
  if (opened->size > limits_.each) return StreamedBody(std::move(*opened));
  std::int64_t size = opened->size;
  auto info = opened->file.Stat();
  if (!info) return StreamedBody(std::move(*opened));
  auto bytes =
      opened->file.Read(static_cast<std::size_t>(limits_.each) + 1, static_cast<std::size_t>(size));
  if (!bytes) return std::unexpected(bytes.error());
  if (static_cast<std::int64_t>(bytes->size()) != size) {
    // Written while it was read: this answer takes the file as it stands now, unheld.
    auto again = vault::OpenBody(path);
    if (!again) return std::unexpected(again.error());
    return StreamedBody(std::move(*again));
  }
  auto shared = std::make_shared<const std::string>(std::move(*bytes));
  // A change in the clock's tick before the read could be followed by another in the same tick
  // that leaves every time unchanged. A second link would keep the file whole when this name is
  // replaced.
  if (info->changed + limits_.settled < read_at && info->links == 1 && opened->file.OnLocalDisk()) {
    Keep(path, Held{std::move(opened->file), *info, shared, definitions});
  }
  return mockserver::OpenedBody{nullptr, size, std::move(shared)};
}

bool HeldBodies::Unchanged(const safefs::FileInfo& was, const safefs::FileInfo& now) {
  return now.links == 1 && now.IsRegular() && now.SameFile(was) && now.mode == was.mode &&
         now.size == was.size && now.modified == was.modified && now.changed == was.changed;
}

void HeldBodies::Keep(const std::string& path, Held held) {
  std::unique_lock lock(mu_);
  auto size = static_cast<std::int64_t>(held.bytes->size());
  auto [it, added] = held_.try_emplace(path);
  std::int64_t previous = added ? 0 : static_cast<std::int64_t>(it->second.bytes->size());
  if (total_ - previous + size > limits_.total || held_.size() > limits_.files) {
    if (added) held_.erase(it);
    return;
  }
  total_ += size - previous;
  it->second = std::move(held);
}

void HeldBodies::Drop(const std::string& path) {
  std::unique_lock lock(mu_);
  if (auto it = held_.find(path); it != held_.end()) {
    total_ -= static_cast<std::int64_t>(it->second.bytes->size());
    held_.erase(it);
  }
}

}  // namespace dravo::app::mockbodies
