#pragma once

// The build facts and per-user folders towards the front end, and the shell actions it may ask
// for: the maker's pages, the log folder, saved reports, the legal texts, a response body file
// and external links.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shared/product.h"
#include "base/context.h"
#include "base/json.h"
#include "l10n/error.h"

namespace dravo::app {
class Runtime;
}

namespace dravo::api {

class FileGrants;
class Methods;
class SavedFiles;
class Shell;

// The maker's website and the product's download page.
inline constexpr std::string_view kWebsite = "https://varnholt.example/dravo";
inline constexpr std::string_view kDownloadPage = "https://varnholt.example/dravo/download";

// "api.system-service.error.unsupported-link"
extern const l10n::Error kUnsupportedLink;

struct SystemInfo {
  app::BuildInfo build;
  std::string website;
  std::string data_dir;
  std::string config_dir;
  std::string logs_dir;
  std::string cache_dir;
  bool window = false;  // shown in the program's window, with its save dialog

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{
        Member("build", &SystemInfo::build),      Member("website", &SystemInfo::website),
        Member("dataDir", &SystemInfo::data_dir), Member("configDir", &SystemInfo::config_dir),
        Member("logsDir", &SystemInfo::logs_dir), Member("cacheDir", &SystemInfo::cache_dir),
        Member("window", &SystemInfo::window)};
  }
};

// A file the user chose: `path` is a grant token, never the real path.
struct ChosenFile {
  std::string path;
  std::string name;
  std::int64_t size = 0;
  std::string content_type;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("path", &ChosenFile::path), Member("name", &ChosenFile::name),
                      Member("size", &ChosenFile::size),
                      Member("contentType", &ChosenFile::content_type)};
  }
};

struct LicenseTextDTO {
  std::string file;
  std::string text;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("file", &LicenseTextDTO::file), Member("text", &LicenseTextDTO::text)};
  }
};

struct ThirdPartyDTO {
  std::string name;
  std::string version;
  std::string license;
  std::string usage;
  std::vector<LicenseTextDTO> texts;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{
        Member("name", &ThirdPartyDTO::name), Member("version", &ThirdPartyDTO::version),
        Member("license", &ThirdPartyDTO::license), Member("usage", &ThirdPartyDTO::usage),
        Member("texts", &ThirdPartyDTO::texts)};
  }
};

// Whether a text is a link the system may hand to its default program: http or https with a
// host, or mailto with an address.
bool IsExternalLink(std::string_view text);

class SystemService {
 public:
  // The register of saved files and the file grants default to the process-wide ones.
  SystemService(app::Runtime& runtime, Shell& shell);
  SystemService(app::Runtime& runtime, Shell& shell, SavedFiles& saved, FileGrants& grants)
      : runtime_(runtime), shell_(shell), saved_(saved), grants_(grants) {}

  static constexpr const char* kName = "SystemService";

  SystemInfo Info() const;
  l10n::Result<void> OpenWebsite();
  l10n::Result<void> OpenDownloadPage();
  l10n::Result<void> RevealLogs();
  // Only files the program saved in this run; only HTML pages are opened.
  l10n::Result<void> RevealFile(std::string_view path);
  l10n::Result<void> OpenFile(std::string_view path);
  std::string_view LicenseAgreement() const;
  l10n::Result<std::vector<ThirdPartyDTO>> ThirdPartyNotices() const;
  // Nothing when the user cancels the dialog.
  l10n::Result<std::optional<ChosenFile>> ChooseBodyFile(const base::Context& ctx);
  l10n::Result<void> OpenURL(std::string_view address);

  void Bind(Methods& methods);

 private:
  app::Runtime& runtime_;
  Shell& shell_;
  SavedFiles& saved_;
  FileGrants& grants_;
};

}  // namespace dravo::api
