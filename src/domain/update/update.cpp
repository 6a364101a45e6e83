#include "domain/update/update.h"

#include <algorithm>

namespace dravo::update {

const l10n::Error kBrokenManifest = l10n::Error::Sentinel("domain.update.error.broken-manifest");
const l10n::Error kForeignManifest = l10n::Error::Sentinel("domain.update.error.foreign-manifest");

namespace {

bool ValidDigest(std::string_view digest) {
  return digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

l10n::Error Broken(l10n::Error cause) {
  return l10n::Error::Annotated(kBrokenManifest, cause.Message());
}

}  // namespace

bool ValidChannel(std::string_view channel) { return channel == "stable" || channel == "beta"; }

l10n::Result<void> Manifest::Validate(std::string_view asked) const {
  if (product != kProduct || channel != asked) return std::unexpected(kForeignManifest);
  if (auto parsed = ParseVersion(version); !parsed) return std::unexpected(Broken(parsed.error()));
  if (!minimum_version.empty()) {
    if (auto parsed = ParseVersion(minimum_version); !parsed) {
      return std::unexpected(
          Broken(l10n::Error::Wrap(parsed.error(), "domain.update.error.minimum-version")));
    }
  }
  for (const auto& [platform, artifact] : artifacts) {
    if (artifact.url.empty() || artifact.size < 1 || artifact.size > kMaxArtifactSize ||
        !ValidDigest(artifact.sha256)) {
      return std::unexpected(
          Broken(l10n::Error::New("domain.update.error.artifact", {{"platform", platform}})));
    }
  }
  return {};
}

Offer Announce(const Version& current, const Manifest& manifest) {
  Offer offer;
  offer.manifest = manifest;
  auto version = ParseVersion(manifest.version);
  if (!version) return offer;
  offer.version = *version;
  if (!version->Newer(current)) return offer;
  offer.available = true;
  offer.required = manifest.critical;
  if (!manifest.minimum_version.empty()) {
    if (auto minimum = ParseVersion(manifest.minimum_version); minimum && minimum->Newer(current))
      offer.required = true;
  }
  return offer;
}

Offer Evaluate(const Version& current, std::string_view platform, const Manifest& manifest) {
  Offer offer = Announce(current, manifest);
  if (!offer.available) return offer;
  auto found = manifest.artifacts.find(std::string(platform));
  if (found == manifest.artifacts.end()) {
    offer.available = false;
    offer.required = false;
    return offer;
  }
  offer.artifact = found->second;
  return offer;
}

}  // namespace dravo::update
