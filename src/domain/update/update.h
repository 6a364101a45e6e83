#pragma once

// The records and rules of self-update that know nothing of files, processes or the network:
// release channels, the manifest a feed publishes and its validation, and whether a manifest
// offers the running program an update.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.h"
#include "base/time.h"
#include "domain/update/version.h"
#include "l10n/error.h"

namespace dravo::update {

extern const l10n::Error kBrokenManifest;
extern const l10n::Error kForeignManifest;

inline constexpr std::string_view kProduct = "dravo";
inline constexpr std::int64_t kMaxArtifactSize = std::int64_t{1} << 30;

// "stable" or "beta".
bool ValidChannel(std::string_view channel);

struct Artifact {
  std::string url;  // absolute, or relative to the feed document that carried it
  std::int64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("url", &Artifact::url), Member("size", &Artifact::size),
                      Member("sha256", &Artifact::sha256)};
  }
  friend bool operator==(const Artifact&, const Artifact&) = default;
};

struct Manifest {
  std::string product;
  std::string channel;
  std::string version;
  base::Time published_at;
  std::string notes;  // Markdown
  bool critical = false;
  std::string minimum_version;
  std::map<std::string, Artifact> artifacts;  // by platform code, "linux-amd64"

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("product", &Manifest::product),
                      Member("channel", &Manifest::channel),
                      Member("version", &Manifest::version),
                      Member("publishedAt", &Manifest::published_at),
                      Member("notes", &Manifest::notes),
                      Member("critical", &Manifest::critical),
                      Member("minimumVersion", &Manifest::minimum_version, base::json::kOmitEmpty),
                      Member("artifacts", &Manifest::artifacts)};
  }

  // Nothing, or the first problem found, for a manifest fetched for `channel`.
  l10n::Result<void> Validate(std::string_view channel) const;
};

struct Offer {
  Version version;
  Manifest manifest;
  std::optional<Artifact> artifact;  // this platform's build; none from Announce
  bool available = false;
  bool required = false;
};

// Whether a newer release exists, without looking for a build.
Offer Announce(const Version& current, const Manifest& manifest);
// The same, available only with a build for `platform`.
Offer Evaluate(const Version& current, std::string_view platform, const Manifest& manifest);

}  // namespace dravo::update
