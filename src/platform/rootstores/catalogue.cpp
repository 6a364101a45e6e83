#include "platform/rootstores/catalogue.h"

#include <algorithm>
#include <array>

#include "platform/libcurl/loopback.h"
#include "platform/rootstores/sources.h"

namespace dravo::rootstores {

namespace {

struct AndroidRow {
  std::string_view name;
  int api;
  std::string_view tag;
};

constexpr std::array<AndroidRow, 14> kAndroidRows = {{
    {"7.0", 24, "android-7.0.0_r1"},
    {"7.1", 25, "android-7.1.0_r1"},
    {"8.0", 26, "android-8.0.0_r1"},
    {"8.1", 27, "android-8.1.0_r1"},
    {"9", 28, "android-9.0.0_r1"},
    {"10", 29, "android-10.0.0_r1"},
    {"11", 30, "android-11.0.0_r1"},
    {"12", 31, "android-12.0.0_r1"},
    {"12L", 32, "android-12.1.0_r1"},
    {"13", 33, "android-13.0.0_r1"},
    {"14", 34, "android-14.0.0_r1"},
    {"15", 35, "android-15.0.0_r1"},
    {"16", 36, "android-16.0.0_r1"},
    {"17", 37, "android-17.0.0_r1"},
}};

struct IOSRow {
  std::string_view name;
  std::string_view path;
};

constexpr std::array<IOSRow, 14> kIOSRows = {{
    {"12", "/en-us/103247"},
    {"12.1.3", "/en-us/103242"},
    {"13", "/en-us/103243"},
    {"13.4", "/en-us/103249"},
    {"14", "/en-us/103248"},
    {"14.2", "/en-us/103251"},
    {"15", "/en-us/103252"},
    {"15.1", "/en-us/103254"},
    {"16", "/en-us/103100"},
    {"16.5", "/en-us/102666"},
    {"17", "/en-us/105116"},
    {"17.4", "/en-us/121728"},
    {"18", "/en-us/121672"},
    {"26", "/en-us/126047"},
}};

constexpr std::string_view kFolder = "/platform/system/ca-certificates";

}  // namespace

std::string AndroidVersion::ArchiveURL() const {
  return CurrentSources().android + std::string(kFolder) + "/+archive/refs/tags/" + tag +
         "/files.tar.gz";
}

std::string AndroidVersion::PageURL() const {
  return CurrentSources().android + std::string(kFolder) + "/+/refs/tags/" + tag;
}

std::vector<AndroidVersion> AndroidVersions() {
  std::vector<AndroidVersion> versions;
  for (const AndroidRow& row : kAndroidRows)
    versions.push_back({std::string(row.name), row.api, std::string(row.tag)});
  return versions;
}

std::vector<IOSVersion> IOSVersions() {
  const std::string host = CurrentSources().apple;
  std::vector<IOSVersion> versions;
  for (const IOSRow& row : kIOSRows)
    versions.push_back({std::string(row.name), host + std::string(row.path)});
  return versions;
}

std::vector<AndroidVersion> AndroidFrom(int min_api) {
  std::vector<AndroidVersion> all = AndroidVersions();
  auto first = std::find_if(all.begin(), all.end(),
                            [&](const AndroidVersion& v) { return v.api >= min_api; });
  return std::vector<AndroidVersion>(first, all.end());
}

std::vector<IOSVersion> IOSFrom(std::string_view name) {
  std::vector<IOSVersion> all = IOSVersions();
  auto first =
      std::find_if(all.begin(), all.end(), [&](const IOSVersion& v) { return v.name == name; });
  return std::vector<IOSVersion>(first, all.end());
}

std::string OpenRootsURL() { return CurrentSources().bundle + "/ca/cacert.pem"; }

std::string ReferenceHost() { return libcurl::HostOf(AndroidVersions().front().ArchiveURL()); }

std::filesystem::path CacheDir(const std::filesystem::path& cache) {
  return cache / "trust-stores";
}

}  // namespace dravo::rootstores
