#include "platform/storage/vault/chain_node.h"

#include "platform/storage/vault/files.h"

namespace dravo::vault {

namespace {

struct ChainHeader {
  std::string id;
  std::string name;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &ChainHeader::id), Member("name", &ChainHeader::name)};
  }
};

}  // namespace

bool ReadChainNode(const fs::path& root, const fs::path& folder, const fs::path& file,
                   Resolver& chains, apiclient::Node& node) {
  ChainHeader header;
  if (!ReadJSON(file, header) || header.id.empty()) return false;
  chains.Add(header.id, file);
  node = apiclient::Node{.id = file.string(),
                         .kind = std::string(apiclient::kNodeChain),
                         .name = std::move(header.name),
                         .path = RelativeTo(root, folder),
                         .method = {},
                         .url = {},
                         .children = {}};
  return true;
}

}  // namespace dravo::vault
