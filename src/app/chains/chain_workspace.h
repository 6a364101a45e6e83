#pragma once

// The parts of an open workspace that chains use: its chain and request files, its sign-in
// tokens, its run history and the API client's side of it. The session implements it.

#include <memory>
#include <string>

namespace dravo::chain {
class RunHistory;
class TokenStore;
}  // namespace dravo::chain
namespace dravo::vault {
class Collections;
}  // namespace dravo::vault

namespace dravo::app {

class ClientWorkspace;

class ChainWorkspace {
 public:
  virtual std::string WorkspaceID() const = 0;
  virtual vault::Collections& Collections() const = 0;
  virtual std::shared_ptr<chain::TokenStore> ChainTokens() const = 0;
  // Null in a workspace opened without a database.
  virtual chain::RunHistory* ChainRuns() const = 0;
  // The same workspace as the API client sends in it.
  virtual ClientWorkspace& ClientSide() = 0;

 protected:
  ~ChainWorkspace() = default;
};

}  // namespace dravo::app
