#include "platform/rootstores/sources.h"

#include <cstdlib>
#include <mutex>

#include "platform/libcurl/loopback.h"

namespace dravo::rootstores {

namespace {

// Taken from each publisher's own pages: the Android source tree's web front, Apple's support
// site, and the site of the project that converts Mozilla's root list into one PEM file.
constexpr std::string_view kAndroidSourceHost = "https://android.googlesource.com";
constexpr std::string_view kAppleSupportHost = "https://support.apple.com";
constexpr std::string_view kOpenBundleHost = "https://curl.se";

struct Reporting {
  std::mutex mu;
  logging::Logger logger;
  std::string refused;  // the last value logged, so that each is logged once
};

Reporting& Reports() {
  static Reporting reporting;
  return reporting;
}

// The base when the value is a loopback http(s) address with nothing after the authority.
std::string LoopbackBase(std::string_view value) {
  while (value.ends_with("/")) value.remove_suffix(1);
  const std::string address = libcurl::LoopbackAddress(value);
  if (address.empty()) return "";
  const auto authority = address.find("://") + 3;
  if (address.find_first_of("/?#", authority) != std::string::npos) return "";
  return address;
}

}  // namespace

Sources PublishedSources() {
  return Sources{.android = std::string(kAndroidSourceHost),
                 .apple = std::string(kAppleSupportHost),
                 .bundle = std::string(kOpenBundleHost),
                 .overridden = false};
}

Sources CurrentSources() {
  const char* value = std::getenv(std::string(kSourcesVariable).c_str());
  if (value == nullptr || *value == '\0') return PublishedSources();
  if (std::string base = LoopbackBase(value); !base.empty())
    return Sources{.android = base, .apple = base, .bundle = base, .overridden = true};
  Reporting& reports = Reports();
  std::lock_guard lock(reports.mu);
  if (reports.refused != value) {
    reports.refused = value;
    reports.logger.Warn("root store sources refused: not a loopback base address",
                        {{"variable", kSourcesVariable}, {"value", std::string_view(value)}});
  }
  return PublishedSources();
}

void SetSourcesLogger(logging::Logger logger) {
  Reporting& reports = Reports();
  std::lock_guard lock(reports.mu);
  reports.logger = std::move(logger);
}

}  // namespace dravo::rootstores
