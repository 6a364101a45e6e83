// The chain side of the collections: ".chain.json" files among the requests, with a ledger of
// their own. The tree scan claims their identifiers (chain_node.cpp); here they are located,
// read, saved, deleted and moved.

#include <unistd.h>

#include <cerrno>

#include "domain/chain/validate.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/files.h"

namespace dravo::vault {

namespace {

const Error kChainNoId = Error::Sentinel("platform.vault.error.chain-no-id");

}  // namespace

void Collections::RememberChain(const std::string& id, const fs::path& path) {
  std::lock_guard lock(mu_);
  chains_.Remember(id, path);
}

Result<fs::path> Collections::LocateChainFile(const base::Context& ctx, const chain::ID& id) {
  {
    std::lock_guard lock(mu_);
    if (auto known = chains_.Lookup(id)) return *known;
    if (chains_.Complete() && !chains_.Knows(id)) return std::unexpected(kChainNotFound);
  }
  if (auto tree = Tree(ctx); !tree) return std::unexpected(tree.error());
  std::lock_guard lock(mu_);
  if (auto known = chains_.Lookup(id)) return *known;
  return std::unexpected(kChainNotFound);
}

Result<chain::Chain> Collections::Chain(const base::Context& ctx, const chain::ID& id) {
  auto path = LocateChainFile(ctx, id);
  if (!path) return std::unexpected(path.error());
  chain::Chain read;
  if (auto r = ReadJSON(*path, read); !r) {
    return std::unexpected(Error::Wrap(r.error(), "platform.vault.error.read-chain",
                                       {{"file", path->filename().string()}}));
  }
  read.id = id;  // a copy not yet rewritten still holds the identifier it was copied with
  return chain::Normalize(std::move(read));
}

Result<std::string> Collections::LocateChain(const base::Context& ctx, const chain::ID& id) {
  auto path = LocateChainFile(ctx, id);
  if (!path) return std::unexpected(path.error());
  return RelativeTo(root_, path->parent_path());
}

Result<chain::Chain> Collections::SaveChain(const base::Context& ctx, std::string_view folder,
                                            const chain::Chain& given) {
  std::lock_guard writes(writes_);
  chain::Chain normal = chain::Normalize(given);
  if (auto valid = chain::Validate(normal); !valid) return std::unexpected(valid.error());
  if (normal.id.empty()) return std::unexpected(kChainNoId);
  auto current = LocateChainFile(ctx, normal.id);
  auto write = [&normal](const fs::path& path) { return WriteJSON(path, normal); };
  Result<fs::path> saved;
  if (current) {
    saved = UpdateFile(*current, normal.name, kChainSuffix, write,
                       "platform.vault.error.delete-previous-chain-file");
  } else if (current.error().Is(kChainNotFound)) {
    saved = CreateFile(folder, normal.name, kChainSuffix, write);
  } else {
    return std::unexpected(current.error());
  }
  if (!saved) return std::unexpected(saved.error());
  RememberChain(normal.id, *saved);
  return normal;
}

Result<void> Collections::DeleteChain(const base::Context& ctx, const chain::ID& id) {
  std::lock_guard writes(writes_);
  auto path = LocateChainFile(ctx, id);
  if (!path) return std::unexpected(path.error());
  if (::unlink(path->c_str()) != 0) {
    return std::unexpected(Error::Wrap(Error::Os("remove", path->string(), errno),
                                       "platform.vault.error.delete-chain"));
  }
  std::lock_guard lock(mu_);
  chains_.Forget(id);
  return {};
}

Result<void> Collections::MoveChain(const base::Context& ctx, const chain::ID& id,
                                    std::string_view folder) {
  std::lock_guard writes(writes_);
  auto path = LocateChainFile(ctx, id);
  if (!path) return std::unexpected(path.error());
  if (auto dir = Within(root_, folder); !dir) {
    return std::unexpected(dir.error());
  } else if (path->parent_path() == *dir) {
    return {};
  }
  auto chain = Chain(ctx, id);
  if (!chain) return std::unexpected(chain.error());
  auto moved =
      MoveFile(*path, folder, chain->name, kChainSuffix, "platform.vault.error.move-chain");
  if (!moved) return std::unexpected(moved.error());
  RememberChain(id, *moved);
  return {};
}

}  // namespace dravo::vault
