#include "app/client/collection_undo.h"

#include <algorithm>
#include <system_error>

#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"

namespace dravo::app {

namespace fs = std::filesystem;

namespace {

std::set<fs::path> FoldersBelow(const fs::path& root) {
  std::set<fs::path> folders;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) folders.insert(it->path());
  }
  return folders;
}

}  // namespace

CollectionUndo::CollectionUndo(vault::Collections& collections, vault::Environments& environments)
    : collections_(collections),
      environments_(environments),
      folders_(FoldersBelow(collections.Root())) {}

void CollectionUndo::Environment(const apiclient::EnvironmentID& id,
                                 std::optional<apiclient::Environment> previous) {
  environment_id_ = id;
  environment_ = std::move(previous);
}

void CollectionUndo::Undo(const base::Context& ctx) {
  const base::Context keep = ctx.WithoutCancel();
  for (auto it = chains_.rbegin(); it != chains_.rend(); ++it) {
    (void)collections_.DeleteChain(keep, *it);
  }
  for (auto it = updated_.rbegin(); it != updated_.rend(); ++it) {
    (void)collections_.Save(keep, "", *it);
  }
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
    (void)collections_.Delete(keep, *it);
  }
  if (environment_id_) {
    if (environment_) {
      (void)environments_.Save(keep, *environment_);
    } else {
      (void)environments_.Delete(keep, *environment_id_);
    }
  }
  // Deepest first; a folder that still holds something stays.
  std::set<fs::path> now = FoldersBelow(collections_.Root());
  std::vector<fs::path> added;
  std::set_difference(now.begin(), now.end(), folders_.begin(), folders_.end(),
                      std::back_inserter(added));
  std::sort(added.begin(), added.end(), [](const fs::path& a, const fs::path& b) {
    return a.native().size() > b.native().size();
  });
  std::error_code ec;
  for (const fs::path& folder : added) fs::remove(folder, ec);
}

}  // namespace dravo::app
