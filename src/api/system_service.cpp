/*
 * Answers the front end's questions about the build and its folders, and passes its requests for
 * pages, files and links on to the shell. Whatever the page supplies is checked first: a link by
 * its scheme and host, a path against the register of saved files. A file picked in the dialog
 * goes the other way, and its real path is swapped for a grant token before it leaves. Bind
 * exposes all of this by name, and the service keeps only references to its collaborators, so they
 * must outlive it.
 */
#include "api/system_service.h"

#include <filesystem>

#include "api/file_grants.h"
#include "api/methods.h"
#include "api/saved_files.h"
#include "api/shell.h"
#include "app/runtime.h"
#include "base/strings.h"
#include "l10n/lang.h"
#include "legal/legal.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/rule_bodies.h"

namespace dravo::api {

// OpenURL returns this value unwrapped, so a caller can recognise the refusal with Is whatever the
// language of its message.
const l10n::Error kUnsupportedLink =
    l10n::Error::Sentinel("api.system-service.error.unsupported-link");

namespace {

// Folds ASCII letters only and ignores the locale, which is enough for scheme names: "HTTP" equals
// "http".
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The host of an authority ("user@host:port") without user information and port; empty when
// the authority is malformed (an unclosed bracket, a port that is not a number).
std::string_view HostOf(std::string_view authority) {
  // The last '@' ends the user information, so "a@b@host" yields "host". With "user@" nothing is
  // left, and the empty host makes the caller refuse the link.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view after;
  // An IPv6 address contains colons itself, so the brackets are handled before looking for a port:
  // "[::1]:9090" gives the host "::1" and leaves ":9090" to check.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return {};
    host = authority.substr(1, close - 1);
    after = authority.substr(close + 1);
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    after = authority.substr(colon);
  }
  if (!after.empty()) {
    // Only the bracketed form can fail here, as in "[::1]x"; in the other branch the remainder
    // starts at the colon. A colon without digits passes.
    if (after[0] != ':') return {};
    for (char c : after.substr(1)) {
      if (!IsDigit(c)) return {};
    }
  }
  return host;
}

// The chosen file's name, size and content type; a folder, link or device is refused.
l10n::Result<ChosenFile> DescribeChosenFile(const std::string& path) {
  // Lstat looks at the link itself and not at its target, so a symbolic link to a regular file
  // fails the IsRegular check below.
  auto info = safefs::Lstat(path);
  if (!info)
    return std::unexpected(l10n::Error::Wrap(info.error(), "core.mock-bodies.error.read-chosen"));
  const std::string name = std::filesystem::path(path).filename().string();
  if (!info->IsRegular())
    return std::unexpected(l10n::Error::New("core.mock-bodies.error.not-file", {{"file", name}}));
  // The path is still the real one at this point; ChooseBodyFile replaces it with a token.
  return ChosenFile{
      .path = path, .name = name, .size = info->size, .content_type = vault::BodyContentType(name)};
}

}  // namespace

// Trimming comes before the control character check, so a pasted trailing newline is harmless
// while one inside the text refuses the link.
bool IsExternalLink(std::string_view text) {
  text = base::TrimSpace(text);
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative; without the cast every UTF-8 letter
    // would count as below 0x20.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ":".
  const auto colon = text.find(':');
  // A colon that was found means the text is not empty, so text[0] can be read. The scheme must
  // start with a letter, which refuses "1http:".
  if (colon == std::string_view::npos || colon == 0 || !IsAlpha(text[0])) return false;
  const std::string_view scheme = text.substr(0, colon);
  for (char c : scheme) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  std::string_view rest = text.substr(colon + 1);
  rest = rest.substr(0, rest.find('#'));
  if (EqualFold(scheme, "mailto")) {
    // The address directly after the colon, before any query.
    const std::string_view address = rest.substr(0, rest.find('?'));
    return !address.empty() && !address.starts_with('/');
  }
  if (!EqualFold(scheme, "http") && !EqualFold(scheme, "https")) return false;
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  const std::string_view host = HostOf(rest.substr(0, rest.find_first_of("/?")));
  if (host.empty()) return false;
  for (char c : host) {
    if (c == ' ' || c == '<' || c == '>' || c == '"' || c == '\\' || c == '^' || c == '`' ||
        c == '{' || c == '|' || c == '}')
      return false;
  }
  return true;
}

SystemService::SystemService(app::Runtime& runtime, Shell& shell)
    : SystemService(runtime, shell, SavedFiles::Shared(), FileGrants::Shared()) {}

SystemInfo SystemService::Info() const {
  const auto& paths = runtime_.Paths();
  return SystemInfo{.build = app::Build(),
                    .website = std::string(kWebsite),
                    .data_dir = paths.data.string(),
                    .config_dir = paths.config.string(),
                    .logs_dir = paths.logs.string(),
                    .cache_dir = paths.cache.string(),
                    .window = shell_.Windowed()};
}

l10n::Result<void> SystemService::OpenWebsite() { return shell_.OpenURL(kWebsite); }

l10n::Result<void> SystemService::OpenDownloadPage() { return shell_.OpenURL(kDownloadPage); }

l10n::Result<void> SystemService::RevealLogs() {
  return shell_.Reveal(runtime_.Paths().logs.string());
}

l10n::Result<void> SystemService::RevealFile(std::string_view path) {
  // The shell gets the register's own path and not the caller's text. A refusal is passed on
  // unchanged, so its sentinel stays recognisable.
  auto key = saved_.Resolve(path);
  if (!key) return std::unexpected(key.error());
  return shell_.Reveal(*key);
}

l10n::Result<void> SystemService::OpenFile(std::string_view path) {
  // Page is stricter than Resolve: a saved CSV report can be revealed but not opened.
  auto key = saved_.Page(path);
  if (!key) return std::unexpected(key.error());
  return shell_.OpenFile(*key);
}

std::string_view SystemService::LicenseAgreement() const { return legal::LicenseAgreement(); }

l10n::Result<std::vector<ThirdPartyDTO>> SystemService::ThirdPartyNotices() const {
  // The result is a local value, so its strings and licence texts can be moved into the DTOs
  // without a copy.
  auto components = legal::ThirdPartyComponents();
  if (!components) return std::unexpected(components.error());
  std::vector<ThirdPartyDTO> notices;
  notices.reserve(components->size());
  for (auto& c : *components) {
    ThirdPartyDTO dto{.name = std::move(c.name),
                      .version = std::move(c.version),
                      .license = std::move(c.license),
                      .usage = std::move(c.usage),
                      .texts = {}};
    for (auto& t : c.texts) dto.texts.push_back({std::move(t.file), std::move(t.text)});
    notices.push_back(std::move(dto));
  }
  return notices;
}

l10n::Result<std::optional<ChosenFile>> SystemService::ChooseBodyFile(const base::Context& ctx) {
  auto chosen =
      shell_.ChooseFile(FileRequest{.title = l10n::T("api.system-service.choose-body-title"),
                                    .button = l10n::T("api.shell.choose-button"),
                                    .max_bytes = 0,
                                    .cancel = ctx.token()});
  if (!chosen) return std::unexpected(chosen.error());
  // An empty path means that the user cancelled, which is neither an error nor a file; the page
  // receives null.
  if (chosen->empty()) return std::nullopt;
  auto file = DescribeChosenFile(*chosen);
  if (!file) return std::unexpected(file.error());
  // The grant comes last, so a folder, a link or a missing file never gets a token.
  auto token = grants_.Grant(file->path);
  if (!token) return std::unexpected(token.error());
  file->path = std::move(*token);
  return std::optional<ChosenFile>(std::move(*file));
}

l10n::Result<void> SystemService::OpenURL(std::string_view address) {
  if (!IsExternalLink(address)) return std::unexpected(kUnsupportedLink);
  // IsExternalLink trims only its own view, so the address has to be trimmed again for the shell.
  return shell_.OpenURL(base::TrimSpace(address));
}

// The handlers capture this, so the service must live as long as they can be called.
void SystemService::Bind(Methods& methods) {
  using Nothing = l10n::Result<void>;
  methods.Bind(kName, "Info",
               [this](const base::Context&) -> l10n::Result<SystemInfo> { return Info(); });
  methods.Bind(kName, "OpenWebsite",
               [this](const base::Context&) -> Nothing { return OpenWebsite(); });
  methods.Bind(kName, "OpenDownloadPage",
               [this](const base::Context&) -> Nothing { return OpenDownloadPage(); });
  methods.Bind(kName, "RevealLogs",
               [this](const base::Context&) -> Nothing { return RevealLogs(); });
  methods.Bind(kName, "RevealFile", [this](const base::Context&, std::string path) -> Nothing {
    return RevealFile(path);
  });
  methods.Bind(kName, "OpenFile", [this](const base::Context&, std::string path) -> Nothing {
    return OpenFile(path);
  });
  methods.Bind(kName, "LicenseAgreement",
               [this](const base::Context&) -> l10n::Result<std::string> {
                 return std::string(LicenseAgreement());
               });
  methods.Bind(kName, "ThirdPartyNotices",
               [this](const base::Context&) { return ThirdPartyNotices(); });
  // The call waits for the user in the file dialog, or for the page's chooser.
  methods.BindLong(kName, "ChooseBodyFile",
                   [this](const base::Context& ctx) { return ChooseBodyFile(ctx); });
  methods.Bind(kName, "OpenURL", [this](const base::Context&, std::string address) -> Nothing {
    return OpenURL(address);
  });
}

}  // namespace dravo::api
