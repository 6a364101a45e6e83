/*
 * Keeps the machine-local files of each workspace in a private folder derived from the workspace
 * path. Store::For hands out Workspace handles that share ownership of the Store, and with it one
 * mutex and the place for secrets. A state update locks, reads, mends masked secrets, applies the
 * caller's change, makes the folder and writes. A state file that does not decode, or a
 * breakpoints file that cannot be read, is moved aside so that a later write does not replace it.
 */
#include "platform/storage/machine/store.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/json.h"
#include "base/strings.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/machine/chain_tokens.h"
#include "platform/storage/machine/masked_secrets.h"
#include "platform/storage/vault/files.h"

namespace dravo::machine {

// The constructor is private, which rules out make_shared. The result must be owned by a
// shared_ptr because For calls shared_from_this.
std::shared_ptr<Store> Store::New(fs::path root) {
  return std::shared_ptr<Store>(new Store(std::move(root)));
}

Store& Store::KeepSecretsIn(std::shared_ptr<keychain::Secrets> secrets) {
  secrets_ = std::move(secrets);
  return *this;
}

// The Store keeps ownership of the returned object. Availability is asked each time, so two calls
// can give different places.
keychain::Secrets* Store::UsableSecrets() {
  return secrets_ && secrets_->Available() ? secrets_.get() : memory_.get();
}

// Expects a path that CleanPath has already treated: "/work/api/" and "/work/api" would otherwise
// hash to different folders.
std::string FolderNameFor(std::string_view cleaned) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(cleaned.data(), cleaned.size(), digest, &size, EVP_sha256(), nullptr);
  return base::HexLower(digest, 16);
}

Workspace Store::For(const fs::path& directory) {
  Workspace w;
  // The handle keeps the Store, and so its mutex and in-memory secrets, alive.
  w.store_ = shared_from_this();
  w.directory_ = base::CleanPath(directory.string());
  w.folder_ = root_ / FolderNameFor(w.directory_);
  return w;
}

bool Undecodable(const Error& e) {
  const auto* json = e.Find<base::json::Error>();
  // An encode failure comes from a value being written and says nothing about the file's content,
  // so it must not lead to the file being set aside.
  return json && json->kind != base::json::Error::Kind::kEncode;
}

Result<void> MakePrivateFolder(const fs::path& folder) {
  if (auto r = safefs::MakeFolders(folder.parent_path(), 0700); !r) {
    return std::unexpected(
        Error::Wrap(r.error(), "platform.machine.error.create-workspace-state-folder"));
  }
  // EEXIST is the usual case from the second write on. It does not tell what kind of entry is
  // there, so CheckDir below runs for new and existing folders alike.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(Error::Wrap(Error::Os("mkdir", folder.string(), errno),
                                       "platform.machine.error.create-workspace-state-folder"));
  }
  if (auto check = safefs::CheckDir(folder); !check) {
    return std::unexpected(
        Error::Wrap(check.error(), "platform.machine.error.create-workspace-state-folder"));
  }
  return {};
}

bool Workspace::Known() const {
  auto info = safefs::Lstat(folder_ / "state.json");
  return info.has_value();
}

// The caller must hold the Store's mutex. It is not recursive, so Update uses this function and
// not Read, which locks.
StateRead Workspace::ReadLocked() const {
  StateRead out;
  State decoded;
  // Decoding goes into a separate object, so a failure halfway leaves no partial values in the
  // result. A missing file is no error and yields the defaults.
  auto r = vault::ReadJSON(folder_ / "state.json", decoded);
  if (r) {
    out.state = std::move(decoded);
  } else if (!l10n::IsNotExist(r.error())) {
    out.error = r.error();
  }
  // Set last so that the handle's path wins over whatever the file says, and is present even when
  // reading failed.
  out.state.directory = directory_;
  return out;
}

StateRead Workspace::Read() const {
  std::lock_guard lock(store_->mu_);
  return ReadLocked();
}

// The callback runs with the lock held: calling Read or Update on a workspace of the same Store
// from inside it would deadlock.
Result<State> Workspace::Update(const std::function<void(State&)>& mutate) const {
  std::lock_guard lock(store_->mu_);
  StateRead current = ReadLocked();
  if (current.error) {
    // Other failures, such as missing permission, do not show that the content is damaged, so the
    // file stays where it is.
    if (!Undecodable(*current.error)) {
      return std::unexpected(Error::Wrap(
          *current.error, "platform.machine.error.read-workspace-state-before-writing"));
    }
    // Writing over a damaged file would lose what it still holds: it goes aside and this write
    // fails, so the caller changes nothing; the next write starts from an empty state.
    auto moved = safefs::SetAside(folder_ / "state.json");
    if (!moved) return std::unexpected(Error::Join({*current.error, moved.error()}));
    return std::unexpected(Error::Wrap(*current.error,
                                       "platform.machine.error.workspace-state-set-aside",
                                       {{"backup", moved->string()}}));
  }
  // Masked secrets of older files were values: every write leaves only fingerprints.
  MendMaskedSecrets(current.state);
  mutate(current.state);
  // The folder is made only when there is something to write; reading a workspace creates nothing.
  if (auto r = MakePrivateFolder(folder_); !r) return std::unexpected(r.error());
  if (auto r = vault::WriteJSON(folder_ / "state.json", current.state); !r) {
    return std::unexpected(r.error());
  }
  return current.state;
}

ChainTokens Workspace::Tokens() const { return ChainTokens(*this); }

vault::ReadResult<mocks::Breakpoints> Workspace::Breakpoints() const {
  const fs::path path = folder_ / "breakpoints.json";
  auto read = vault::ReadBreakpointsFile(path);
  if (read.error && l10n::IsNotExist(*read.error)) read.error.reset();
  // The next save would write the fallback over the rules the file still holds, whatever kept
  // them from being read (damage, size, a link, permissions).
  if (read.error) {
    // The error is returned even when the move succeeds, since the value is then only the
    // fallback. A later call finds no file and reports nothing.
    if (auto moved = safefs::SetAside(path); moved) {
      read.error = Error::Wrap(*read.error, "platform.machine.error.breakpoints-set-aside",
                               {{"backup", moved->string()}});
    } else {
      read.error = Error::Join({*read.error, moved.error()});
    }
  }
  return read;
}

Result<void> Workspace::SaveBreakpoints(const mocks::Breakpoints& breakpoints) const {
  if (auto r = MakePrivateFolder(folder_); !r) return r;
  return vault::WriteJSON(folder_ / "breakpoints.json", breakpoints);
}

}  // namespace dravo::machine
