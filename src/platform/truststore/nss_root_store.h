#pragma once

// The user's NSS database (the store Chromium and other NSS programs trust), changed with the
// `certutil` tool of NSS. The root's thumbprint is part of its nickname there, so checks and
// deletes find exactly that root.

#include <filesystem>
#include <string>

#include "l10n/error.h"
#include "platform/truststore/root_store.h"

namespace dravo::truststore {

class NssRootStore : public RootStore {
 public:
  // `database` is the folder of an SQL-format NSS database; it is created on the first Add when
  // missing. `program` is the tool to run.
  explicit NssRootStore(std::filesystem::path database, std::string program = "certutil");

  // $HOME/.pki/nssdb of the current user.
  static l10n::Result<std::filesystem::path> UserDatabase();

  CommandResult Verify(const Limit& limit, std::string_view thumbprint) const override;
  CommandResult Add(const Limit& limit, std::string_view thumbprint,
                    const std::filesystem::path& certificate) const override;
  CommandResult Delete(const Limit& limit, std::string_view thumbprint) const override;
  std::string ManualCommand(std::string_view thumbprint,
                            const std::filesystem::path& certificate) const override;

  // The nickname under which the root with this thumbprint is stored.
  static std::string Nickname(std::string_view thumbprint);

 private:
  std::string DatabaseArgument() const;

  std::filesystem::path database_;
  std::string program_;
};

}  // namespace dravo::truststore
