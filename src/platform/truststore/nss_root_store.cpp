#include "platform/truststore/nss_root_store.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace dravo::truststore {

namespace fs = std::filesystem;

namespace {

// Trusted to issue server certificates; no e-mail or code signing trust.
constexpr std::string_view kTrustFlags = "C,,";

bool HasDatabase(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(folder / "cert9.db", ec);
}

// The database folder and its missing parents, as private folders.
std::optional<l10n::Error> MakeFolder(const fs::path& folder) {
  fs::path current;
  for (const auto& part : folder) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
      return l10n::Error::Os("mkdir", current.string(), errno);
    }
  }
  return std::nullopt;
}

}  // namespace

NssRootStore::NssRootStore(fs::path database, std::string program)
    : database_(std::move(database)), program_(std::move(program)) {}

l10n::Result<fs::path> NssRootStore::UserDatabase() {
  std::string home;
  if (const char* env = std::getenv("HOME"); env != nullptr && env[0] != '\0') {
    home = env;
  } else if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
    home = entry->pw_dir;
  } else {
    return std::unexpected(l10n::Error::Plain("$HOME is not defined"));
  }
  return fs::path(home) / ".pki" / "nssdb";
}

std::string NssRootStore::Nickname(std::string_view thumbprint) {
  return "Varnholt Dravo Root CA " + std::string(thumbprint);
}

std::string NssRootStore::DatabaseArgument() const { return "sql:" + database_.string(); }

CommandResult NssRootStore::Verify(const Limit& limit, std::string_view thumbprint) const {
  return RunCommand({program_, "-L", "-d", DatabaseArgument(), "-n", Nickname(thumbprint)},
                    limit.stop, limit.deadline);
}

CommandResult NssRootStore::Add(const Limit& limit, std::string_view thumbprint,
                                const fs::path& certificate) const {
  if (!HasDatabase(database_)) {
    // Chromium makes the same empty-password database on its first start.
    if (auto failed = MakeFolder(database_)) return CommandResult{std::nullopt, "", failed};
    CommandResult created = RunCommand(
        {program_, "-N", "--empty-password", "-d", DatabaseArgument()}, limit.stop, limit.deadline);
    if (created.error) return created;
  }
  return RunCommand({program_, "-A", "-d", DatabaseArgument(), "-n", Nickname(thumbprint), "-t",
                     std::string(kTrustFlags), "-i", certificate.string()},
                    limit.stop, limit.deadline);
}

CommandResult NssRootStore::Delete(const Limit& limit, std::string_view thumbprint) const {
  return RunCommand({program_, "-D", "-d", DatabaseArgument(), "-n", Nickname(thumbprint)},
                    limit.stop, limit.deadline);
}

std::string NssRootStore::ManualCommand(std::string_view thumbprint,
                                        const fs::path& certificate) const {
  std::string path = certificate.string();
  // The certificate path is always quoted, so the line reads the same for every path.
  std::string quoted_path = ShellQuote(path);
  if (quoted_path == path) quoted_path = "'" + path + "'";
  return "certutil -A -d " + ShellQuote(DatabaseArgument()) + " -n " +
         ShellQuote(Nickname(thumbprint)) + " -t " + ShellQuote(kTrustFlags) + " -i " + quoted_path;
}

}  // namespace dravo::truststore
