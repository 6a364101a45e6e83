#pragma once

// The Android and iOS versions that certificate checks judge against, oldest first, and the
// addresses their published roots are read from.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dravo::rootstores {

inline constexpr std::string_view kAndroid = "Android";
inline constexpr std::string_view kIOS = "iOS";

struct AndroidVersion {
  std::string name;
  int api = 0;
  std::string tag;  // the release tag of the Android CA-certificate source

  // The gzip-compressed tar archive of the certificate folder at the tag.
  std::string ArchiveURL() const;
  // The same folder as a page for people to open.
  std::string PageURL() const;
};

struct IOSVersion {
  std::string name;
  std::string url;  // Apple's page of the roots this version trusts
};

std::vector<AndroidVersion> AndroidVersions();
std::vector<IOSVersion> IOSVersions();

// The versions from the first whose API level is at least `min_api` to the end; empty when none.
std::vector<AndroidVersion> AndroidFrom(int min_api);
// The versions from the one named exactly `name` to the end; empty when none has that name.
std::vector<IOSVersion> IOSFrom(std::string_view name);

// The open CA bundle, one PEM file.
std::string OpenRootsURL();

// The Android source host, which the certificate checks resolve to tell whether there is a
// network at all.
std::string ReferenceHost();

// The folder of downloaded stores inside the per-user cache folder.
std::filesystem::path CacheDir(const std::filesystem::path& cache);

}  // namespace dravo::rootstores
