#pragma once

// Files the user chose in a system dialog, handed to the front end as short-lived tokens so that
// a later call can only name a file the user really picked, never a path the front end made up.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/time.h"
#include "l10n/error.h"

namespace dravo::api {

// "api.file-grants.error.not-chosen": an unknown or expired token.
extern const l10n::Error kNotChosen;

class FileGrants {
 public:
  static constexpr std::chrono::minutes kLifetime{30};
  using Clock = std::function<base::Time()>;

  explicit FileGrants(Clock clock = {});

  // The process-wide grants every service shares.
  static FileGrants& Shared();

  // A token "chosen:" + 32 hex digits for `path`, valid for kLifetime; drops expired grants.
  // Fails only when the system's random source does.
  l10n::Result<std::string> Grant(std::string path);
  // The path of a live grant; a grant resolves any number of times until it expires.
  l10n::Result<std::string> Resolve(std::string_view token) const;

 private:
  struct Entry {
    std::string path;
    base::Time expires;
  };
  base::Time Now() const;

  Clock clock_;
  mutable std::mutex mu_;
  std::map<std::string, Entry, std::less<>> grants_;
};

}  // namespace dravo::api
