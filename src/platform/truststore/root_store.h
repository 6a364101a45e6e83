#pragma once

// The current user's store of trusted root certificates, as the operating system keeps it. A
// root is named by its SHA-1 thumbprint (40 upper-case hexadecimal digits).

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/truststore/command.h"

namespace dravo::truststore {

struct Limit {
  std::stop_token stop;
  std::chrono::steady_clock::time_point deadline;
};

class RootStore {
 public:
  virtual ~RootStore() = default;

  // Exit status 0 when the store holds the root.
  virtual CommandResult Verify(const Limit& limit, std::string_view thumbprint) const = 0;
  virtual CommandResult Add(const Limit& limit, std::string_view thumbprint,
                            const std::filesystem::path& certificate) const = 0;
  virtual CommandResult Delete(const Limit& limit, std::string_view thumbprint) const = 0;
  // The command line that adds the root by hand, quoted for the platform's shell.
  virtual std::string ManualCommand(std::string_view thumbprint,
                                    const std::filesystem::path& certificate) const = 0;
};

}  // namespace dravo::truststore
