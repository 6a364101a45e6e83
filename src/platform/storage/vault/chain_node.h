#pragma once

// How the collections tree lists a chain file that lies among the requests: its identifier is
// claimed in the chains' resolver and its name shown, nothing more is read.

#include <filesystem>
#include <functional>

#include "domain/apiclient/tree.h"
#include "platform/storage/vault/identity.h"

namespace dravo::vault {

inline constexpr std::string_view kChainSuffix = ".chain.json";

// Reads the chain file at `file` in `folder` below `root`. False, and no node, when the file
// can't be read or has no "id"; otherwise the identifier is claimed and `node` filled with the
// file path as its temporary identifier, kind "chain", the chain's name and the folder relative
// to the root.
using ChainNodeReader =
    std::function<bool(const std::filesystem::path& root, const std::filesystem::path& folder,
                       const std::filesystem::path& file, Resolver& chains, apiclient::Node& node)>;

bool ReadChainNode(const std::filesystem::path& root, const std::filesystem::path& folder,
                   const std::filesystem::path& file, Resolver& chains, apiclient::Node& node);

}  // namespace dravo::vault
