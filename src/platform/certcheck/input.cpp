#include "platform/certcheck/input.h"

#include "base/strings.h"
#include "l10n/lang.h"
#include "platform/rootstores/catalogue.h"

namespace dravo::certcheck {

std::string Title(const Platform& platform) { return platform == kIOS ? "iOS" : "Android"; }

Platform Store::platform() const {
  return Platform(roots && roots->platform == rootstores::kIOS ? kIOS : kAndroid);
}

Store UnloadedStore(const Platform& platform, std::string_view name, int api, std::string err) {
  const std::string_view loader_platform =
      platform == kIOS ? rootstores::kIOS : rootstores::kAndroid;
  Store store;
  store.roots = std::make_shared<const rootstores::Store>(
      rootstores::NewStore(loader_platform, name, api, "", {}));
  store.err = std::move(err);
  return store;
}

Input Normalize(Input input) {
  input.title = std::string(base::TrimSpace(input.title));
  if (input.title.empty()) input.title = l10n::T("domain.certcheck.default-title");
  input.description = std::string(base::TrimSpace(input.description));
  if (input.expiry_warn_days < 1) input.expiry_warn_days = kDefaultExpiryWarnDays;
  return input;
}

}  // namespace dravo::certcheck
