#pragma once

// The collections tree as the requests page shows it, and the folders an import writes.

#include <string>
#include <string_view>
#include <vector>

#include "domain/apiclient/request.h"

namespace dravo::apiclient {

using NodeKind = std::string;
inline constexpr std::string_view kNodeFolder = "folder";
inline constexpr std::string_view kNodeRequest = "request";
inline constexpr std::string_view kNodeChain = "chain";

// One entry of the tree; it has no file of its own.
struct Node {
  std::string id;
  NodeKind kind;
  std::string name;
  std::string path;            // folder path relative to the collections root
  std::string method;          // requests only
  std::string url;             // requests only
  std::vector<Node> children;  // folders only

  friend bool operator==(const Node&, const Node&) = default;
};

// A folder of new requests for an import to write into the collections.
struct FolderDraft {
  std::string name;
  std::vector<FolderDraft> folders;
  std::vector<Request> requests;

  friend bool operator==(const FolderDraft&, const FolderDraft&) = default;
};

}  // namespace dravo::apiclient
