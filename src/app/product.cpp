#include "app/product.h"

#include <array>
#include <utility>

#include "app/errors.h"
#include "domain/traffic/errors.h"
#include "platform/certs/trust_store.h"

namespace dravo::app {
namespace {

// The product ships for Windows on x86-64; this build stands in for it.
constexpr std::string_view kPlatform = "windows";
constexpr std::string_view kArch = "amd64";
constexpr std::string_view kUnknown = "unknown";

// Facts a build may record; none are recorded yet, so all stay unknown.
constexpr std::string_view kRecordedRevision = "";
constexpr std::string_view kRecordedTime = "";
constexpr std::string_view kWebuiSha = "unknown";
constexpr std::string_view kWebuiTag = "unknown";

std::string WithoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

}  // namespace

std::string Product::UserAgent() const { return WithoutBlanks(name) + "/" + version; }

Product ThisProduct() { return Product{std::string(kProductName), std::string(kVersion)}; }

std::string UserAgent() {
  return WithoutBlanks(kProductName) + "/" + std::string(kVersion) + " (" + std::string(kPlatform) +
         "-" + std::string(kArch) + ")";
}

BuildInfo Build() {
  BuildInfo info{
      .version = std::string(kVersion),
      .commit = std::string(kUnknown),
      .build_date = std::string(kUnknown),
      .webui_sha = std::string(kWebuiSha),
      .webui_tag = std::string(kWebuiTag),
      .compiler = "g++ " __VERSION__,
      .platform = std::string(kPlatform),
      .arch = std::string(kArch),
  };
  if (info.commit == kUnknown && !kRecordedRevision.empty()) {
    info.commit = std::string(kRecordedRevision);
    if (!kRecordedTime.empty()) info.build_date = std::string(kRecordedTime);
  }
  return info;
}

std::string ErrorCode(const l10n::Error* error) {
  if (error == nullptr) return {};
  // The first row that the error is or wraps wins.
  const std::array<std::pair<const l10n::Error*, std::string_view>, 8> rows{{
      {&certs::kInstallationCanceled, "certificate-installation-canceled"},
      {&traffic::kExchangeNotFound, "exchange-not-found"},
      {&traffic::kExchangeInProgress, "exchange-in-progress"},
      {&traffic::kExchangePaused, "exchange-paused"},
      {&kMonitorFolderChanged, "revision-conflict"},
      {&kStandEnvironmentUnknown, "stand-environment-unknown"},
      {&kFolderMissing, "folder-missing"},
      {&kNotFolder, "folder-missing"},
  }};
  for (const auto& [fixed, code] : rows) {
    if (error->Is(*fixed)) return std::string(code);
  }
  return {};
}

}  // namespace dravo::app
