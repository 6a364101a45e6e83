#pragma once

// The signed feed of a release channel: the channel document's address, the transport rule, the
// Ed25519 envelope and the manifest inside it.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/update/update.h"
#include "l10n/error.h"

namespace dravo::updater {

inline constexpr std::size_t kMaxFeedDocument = 1 << 20;

struct Release {
  update::Manifest manifest;
  std::string base;  // the channel document's address

  // The artifact's absolute address, resolved against `base`, passing the transport rule.
  l10n::Result<std::string> ArtifactURL(const update::Artifact& artifact) const;
};

struct Feed {
  std::string address;            // base address of the channel documents
  std::vector<std::string> keys;  // Ed25519 public keys, 32 bytes each
  std::string user_agent;
  std::chrono::milliseconds timeout{30000};

  l10n::Result<Release> Fetch(const base::Context& ctx, std::string_view channel) const;
};

// HTTPS, or plain HTTP to a loopback host.
l10n::Result<void> RequireSecure(std::string_view url);
// The channel's document: "<address>/<channel>.json".
l10n::Result<std::string> ChannelURL(std::string_view address, std::string_view channel);
// Standard padded Base64 texts of 32 bytes each; one bad text fails the list.
l10n::Result<std::vector<std::string>> ParsePublicKeys(const std::vector<std::string>& texts);
// The manifest of a signed envelope whose signature verifies under one of the keys.
l10n::Result<update::Manifest> Open(std::string_view document,
                                    const std::vector<std::string>& keys);

}  // namespace dravo::updater
