#pragma once

// The chains of testdata/, made once by testdata/make_chains.sh, judged at kNow.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/time.h"
#include "platform/certcheck/verify.h"
#include "platform/certs/certificate.h"
#include "platform/rootstores/catalogue.h"
#include "platform/rootstores/parsers.h"
#include "platform/rootstores/store.h"

namespace dravo::certcheck::testdata {

// 2026-06-01T00:00:00Z.
inline constexpr std::int64_t kNowUnix = 1780272000;
inline base::Time Now() { return base::FromUnixMillis(kNowUnix * 1000); }

inline std::string PathOf(const std::string& name) {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  return std::string(root ? root : ".") + "/src/platform/certcheck/testdata/" + name + ".pem";
}

inline certs::Certificate Load(const std::string& name) {
  std::ifstream in(PathOf(name));
  std::stringstream text;
  text << in.rdbuf();
  std::vector<certs::Certificate> parsed = rootstores::ParsePEM(text.str());
  return parsed.empty() ? certs::Certificate() : parsed.front();
}

inline Chain LoadAll(const std::vector<std::string>& names) {
  Chain out;
  for (const std::string& name : names) out.push_back(Load(name));
  return out;
}

inline LoadedStore StoreOf(const std::vector<std::string>& roots) {
  Store store;
  store.roots = std::make_shared<const rootstores::Store>(
      rootstores::NewStore(rootstores::kAndroid, "8.0", 26, "test", LoadAll(roots)));
  return NewStore(store);
}

// An input store of one platform version ("android" or "ios") holding the named roots.
inline Store InputStore(std::string_view platform, std::string_view name, int api,
                        const std::vector<std::string>& roots) {
  Store store;
  store.roots = std::make_shared<const rootstores::Store>(
      rootstores::NewStore(platform == kIOS ? rootstores::kIOS : rootstores::kAndroid, name, api,
                           "test", LoadAll(roots)));
  return store;
}

inline Probe ProbeOf(const std::string& host, const Chain& served) {
  Probe probe;
  probe.host = Host{host, 443, ""};
  probe.certs = served;
  return probe;
}

}  // namespace dravo::certcheck::testdata
