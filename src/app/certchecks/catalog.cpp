/*
 * Lists the platform versions a set can choose from and checks a set's lowest versions against the
 * same lists, so a chosen version passes only when Catalog offers it.
 */
#include "app/certchecks/catalog.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/certchecks/check.h"
#include "platform/rootstores/catalogue.h"

namespace dravo::app {

CertCatalog Catalog() {
  CertCatalog catalog;
  for (const auto& v : rootstores::AndroidVersions())
    catalog.android.push_back(
        {.name = v.name, .api = v.api, .label = fmt::format("Android {} (API {})", v.name, v.api)});
  for (const auto& v : rootstores::IOSVersions())
    catalog.ios.push_back({.name = v.name, .api = 0, .label = "iOS " + v.name});
  return catalog;
}

l10n::Result<void> CheckCatalog(const certcheck::Set& set) {
  // Zero leaves Android out, as an empty name does iOS. The match is exact: a level between two
  // listed ones is refused, not rounded up.
  if (set.min_android_api > 0) {
    const auto versions = rootstores::AndroidVersions();
    if (std::none_of(versions.begin(), versions.end(),
                     [&](const auto& v) { return v.api == set.min_android_api; })) {
      return std::unexpected(
          l10n::Error::Annotated(kUnknownAndroid, fmt::format("API {}", set.min_android_api)));
    }
  }
  // Names are compared as text, so "17.0" does not match "17".
  if (!set.min_ios.empty()) {
    const auto versions = rootstores::IOSVersions();
    if (std::none_of(versions.begin(), versions.end(),
                     [&](const auto& v) { return v.name == set.min_ios; })) {
      return std::unexpected(l10n::Error::Annotated(kUnknownIOS, set.min_ios));
    }
  }
  return {};
}

}  // namespace dravo::app
