#include "api/saved_files.h"

#include <cctype>

#include "platform/reveal/reveal.h"
#include "platform/safefs/safefs.h"

namespace dravo::api {

const l10n::Error kNotSaved = l10n::Error::Sentinel("api.saved-reports.error.not-saved");
const l10n::Error kNotPage = l10n::Error::Sentinel("api.saved-reports.error.not-page");
const l10n::Error kNotRegular = l10n::Error::Sentinel("api.saved-reports.error.not-regular");

namespace {

// An absolute path without doubled separators, "." and ".." elements or a final separator.
std::string Clean(std::string_view path) {
  std::vector<std::string_view> kept;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view element = path.substr(pos, end - pos);
    if (element == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!element.empty() && element != ".") {
      kept.push_back(element);
    }
    pos = end + 1;
  }
  std::string clean;
  for (auto element : kept) {
    clean += '/';
    clean += element;
  }
  return clean.empty() ? "/" : clean;
}

std::string LowerExtension(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string extension(name.substr(dot));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

std::optional<std::string> SavedKey(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  return Clean(path);
}

SavedFiles& SavedFiles::Shared() {
  static auto* files = new SavedFiles();
  return *files;
}

void SavedFiles::Remember(const std::vector<std::string>& paths) {
  std::lock_guard lock(mu_);
  for (const auto& path : paths) {
    if (auto key = SavedKey(path)) keys_.insert(std::move(*key));
  }
}

l10n::Result<std::string> SavedFiles::Resolve(std::string_view path) const {
  auto key = SavedKey(path);
  if (!key) return std::unexpected(kNotSaved);
  std::lock_guard lock(mu_);
  if (!keys_.contains(*key)) return std::unexpected(kNotSaved);
  return std::move(*key);
}

l10n::Result<std::string> SavedFiles::Page(std::string_view path) const {
  auto key = Resolve(path);
  if (!key) return key;
  const std::string extension = LowerExtension(*key);
  if (extension != ".html" && extension != ".htm") return std::unexpected(kNotPage);
  auto info = safefs::Lstat(*key);
  if (!info) return std::unexpected(l10n::Error::Annotated(reveal::kFileFolderNotFound, *key));
  if (!info->IsRegular()) return std::unexpected(kNotRegular);
  return key;
}

l10n::Result<std::optional<SavedFile>> SaveHTMLReport(FileSaver* saver, std::string_view title,
                                                      std::string_view file_name,
                                                      std::string_view html, SavedFiles& files) {
  if (!saver) return std::unexpected(kSaverUnavailable);
  auto path = saver->Save(title, file_name, [&](FileWriter& file) { return file.Write(html); });
  if (!path) {
    if (path.error().Is(kSaveCanceled)) return std::optional<SavedFile>();
    return std::unexpected(path.error());
  }
  files.Remember({*path});
  return SavedFile{.path = *path, .bytes = static_cast<std::int64_t>(html.size())};
}

}  // namespace dravo::api
