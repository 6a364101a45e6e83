#pragma once

// Takes back the writes of one use case into the collections and an environment when a later
// write fails, so the workspace is as it was and the error is the only trace: new request and
// chain files are deleted, rewritten requests and the environment saved back as they were, and
// folders that did not exist before are removed again.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/context.h"
#include "domain/apiclient/environment.h"
#include "domain/apiclient/request.h"
#include "domain/chain/chain.h"

namespace dravo::vault {
class Collections;
class Environments;
}  // namespace dravo::vault

namespace dravo::app {

class CollectionUndo {
 public:
  // Notes the folders that exist now.
  CollectionUndo(vault::Collections& collections, vault::Environments& environments);

  void Created(const apiclient::RequestID& id) { created_.push_back(id); }
  void Updated(apiclient::Request previous) { updated_.push_back(std::move(previous)); }
  void CreatedChain(const chain::ID& id) { chains_.push_back(id); }
  // `previous` empty: the environment was new.
  void Environment(const apiclient::EnvironmentID& id,
                   std::optional<apiclient::Environment> previous);

  // Newest write first; what cannot be put back is left as it is.
  void Undo(const base::Context& ctx);

 private:
  vault::Collections& collections_;
  vault::Environments& environments_;
  std::set<std::filesystem::path> folders_;
  std::vector<apiclient::RequestID> created_;
  std::vector<apiclient::Request> updated_;
  std::vector<chain::ID> chains_;
  std::optional<apiclient::EnvironmentID> environment_id_;
  std::optional<apiclient::Environment> environment_;
};

}  // namespace dravo::app
