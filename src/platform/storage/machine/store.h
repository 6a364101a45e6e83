#pragma once

// Machine-local state of workspaces: one private folder per workspace under the per-user data
// folder, named by a hash of the workspace path, never inside the workspace itself.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "domain/mocks/breakpoint.h"
#include "l10n/error.h"
#include "platform/keychain/keychain.h"
#include "platform/storage/machine/state.h"
#include "platform/storage/vault/breakpoints.h"

namespace dravo::machine {

namespace fs = std::filesystem;
using l10n::Error;
using l10n::Result;

class Workspace;
class ChainTokens;

class Store : public std::enable_shared_from_this<Store> {
 public:
  // `root` holds one folder per workspace (the per-user "workspaces" folder).
  static std::shared_ptr<Store> New(fs::path root);

  // Attaches the credential store that keeps chain-token secrets.
  Store& KeepSecretsIn(std::shared_ptr<keychain::Secrets> secrets);
  // The handle of one workspace; creates nothing.
  Workspace For(const fs::path& directory);

  const fs::path& root() const { return root_; }
  // The credential store when attached and usable, else this store's memory (the process's:
  // the runtime keeps one store).
  keychain::Secrets* UsableSecrets();

 private:
  friend class Workspace;
  friend class ChainTokens;
  explicit Store(fs::path root) : root_(std::move(root)) {}

  fs::path root_;
  std::shared_ptr<keychain::Secrets> secrets_;
  std::shared_ptr<keychain::Secrets> memory_ = keychain::InMemory();
  std::mutex mu_;  // every read-modify-write of every workspace's files
};

// A state with the failure that came with it (the state then holds only the directory).
struct StateRead {
  State state;
  std::optional<Error> error;
};

class Workspace {
 public:
  Workspace() = default;  // detached

  bool Attached() const { return store_ != nullptr; }
  const std::string& directory() const { return directory_; }
  const fs::path& folder() const { return folder_; }
  // The 32 hexadecimal digits naming the folder.
  std::string FolderName() const { return folder_.filename().string(); }

  // Whether state.json exists; any failure counts as absent.
  bool Known() const;
  StateRead Read() const;
  // Reads, mutates and writes under the store's lock; returns the state as written.
  Result<State> Update(const std::function<void(State&)>& mutate) const;
  ChainTokens Tokens() const;
  // breakpoints.json: enabled with no rules when missing; another failure comes with that value.
  vault::ReadResult<mocks::Breakpoints> Breakpoints() const;
  Result<void> SaveBreakpoints(const mocks::Breakpoints& breakpoints) const;

 private:
  friend class Store;
  friend class ChainTokens;
  StateRead ReadLocked() const;

  std::shared_ptr<Store> store_;
  std::string directory_;
  fs::path folder_;
};

// The machine folder of a workspace: its cleaned path hashed (first 16 bytes of SHA-256, hex).
std::string FolderNameFor(std::string_view cleaned_directory);
// Whether a failure means the file held JSON that did not decode.
bool Undecodable(const Error& e);
// Creates the machine folder of a workspace (0700).
Result<void> MakePrivateFolder(const fs::path& folder);

}  // namespace dravo::machine
