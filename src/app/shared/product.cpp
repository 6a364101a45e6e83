/*
 * Builds the texts by which the program names itself and maps errors to the front end's codes.
 * System, processor, revision and front end tag are fixed at compile time, while the version is
 * asked from ProgramVersion at each call, so a program that links another definition reports its
 * own version in user agents and build description alike. ErrorCode stands apart: it shares no
 * state with the rest and searches an ordered table.
 */
#include "app/shared/product.h"

#include <array>
#include <utility>

#include "app/shared/errors.h"
#include "domain/traffic/errors.h"
#include "platform/certs/trust_store.h"
#include "platform/storage/vault/errors.h"

namespace dravo::app {
namespace {

// What the program really runs on: the user agent that servers see and the build description.
#if defined(_WIN32)
constexpr std::string_view kHostSystem = "windows";
#elif defined(__APPLE__)
constexpr std::string_view kHostSystem = "darwin";
#elif defined(__linux__)
constexpr std::string_view kHostSystem = "linux";
#else
constexpr std::string_view kHostSystem = "unknown";
#endif
#if defined(__x86_64__) || defined(_M_X64)
// The spelling is amd64 and 386, not x86_64 and i386; the long user agent and BuildInfo::arch both
// carry it.
constexpr std::string_view kHostArch = "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr std::string_view kHostArch = "arm64";
#elif defined(__i386__) || defined(_M_IX86)
constexpr std::string_view kHostArch = "386";
#else
constexpr std::string_view kHostArch = "unknown";
#endif
constexpr std::string_view kUnknown = "unknown";

// The source revision and its commit time that the build recorded; empty outside git.
constexpr std::string_view kRecordedRevision = DRAVO_REVISION;
constexpr std::string_view kRecordedTime = DRAVO_REVISION_TIME;
constexpr std::string_view kWebuiSha = "unknown";
// The release tag of the front end, fixed by the build (the front end package's version unless
// the build names another).
constexpr std::string_view kWebuiTag = DRAVO_WEBUI_TAG;

// Removes spaces but no other white space, so that a two-word product name stays one token before
// the "/" of a user agent.
std::string WithoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

}  // namespace

std::string Product::UserAgent() const { return WithoutBlanks(name) + "/" + version; }

Product ThisProduct() { return Product{std::string(kProductName), std::string(ProgramVersion())}; }

std::string UserAgent() {
  return WithoutBlanks(kProductName) + "/" + std::string(ProgramVersion()) + " (" +
         std::string(kHostSystem) + "-" + std::string(kHostArch) + ")";
}

BuildInfo Build() {
  BuildInfo info{
      .version = std::string(ProgramVersion()),
      .commit = std::string(kUnknown),
      .build_date = std::string(kUnknown),
      .webui_sha = std::string(kWebuiSha),
      .webui_tag = std::string(kWebuiTag),
      .compiler = "g++ " __VERSION__,
      .platform = std::string(kHostSystem),
      .arch = std::string(kHostArch),
  };
  // The commit time is taken over together with a revision or not at all: with no revision both
  // fields stay "unknown", and with a revision but no time just the date does.
  if (info.commit == kUnknown && !kRecordedRevision.empty()) {
    info.commit = std::string(kRecordedRevision);
    if (!kRecordedTime.empty()) info.build_date = std::string(kRecordedTime);
  }
  return info;
}

std::string ErrorCode(const l10n::Error* error) {
  if (error == nullptr) return {};
  // The first row that the error is or wraps wins.
  const std::array<std::pair<const l10n::Error*, std::string_view>, 13> rows{{
      {&certs::kInstallationCanceled, "certificate-installation-canceled"},
      {&traffic::kExchangeNotFound, "exchange-not-found"},
      {&traffic::kExchangeInProgress, "exchange-in-progress"},
      {&traffic::kExchangePaused, "exchange-paused"},
      {&vault::kChainNotFound, "chain-not-found"},
      {&vault::kMonitorChanged, "revision-conflict"},
      {&vault::kCertificateCheckChanged, "revision-conflict"},
      {&kMonitorFolderChanged, "revision-conflict"},
      {&vault::kFolderStandsChanged, "revision-conflict"},
      {&vault::kArchiveImportChanged, "revision-conflict"},
      {&kStandEnvironmentUnknown, "stand-environment-unknown"},
      {&kFolderMissing, "folder-missing"},
      {&kNotFolder, "folder-missing"},
  }};
  // The array size has to equal the number of rows: with fewer rows the last pointers would be
  // null and get dereferenced here.
  for (const auto& [fixed, code] : rows) {
    if (error->Is(*fixed)) return std::string(code);
  }
  return {};
}

}  // namespace dravo::app
