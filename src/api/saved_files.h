#pragma once

// The report and archive files the program saved in this run: the only files the front end may
// have revealed in the file manager, and of those only HTML pages opened.

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/shell.h"
#include "base/json.h"
#include "l10n/error.h"

namespace dravo::api {

// "api.saved-reports.error.not-saved"
extern const l10n::Error kNotSaved;
// "api.saved-reports.error.not-page"
extern const l10n::Error kNotPage;
// "api.saved-reports.error.not-regular"
extern const l10n::Error kNotRegular;

struct SavedFile {
  std::string path{};
  std::int64_t bytes = 0;
  bool truncated = false;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("path", &SavedFile::path), Member("bytes", &SavedFile::bytes),
                      Member("truncated", &SavedFile::truncated)};
  }
};

// A file that the page saves itself where there is no save dialog (the page in a browser): the
// name the dialog would propose, the media type and the content in Base64.
struct FileDownload {
  std::string file_name{};
  std::string media_type{};
  std::string base64{};
  bool truncated = false;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("fileName", &FileDownload::file_name),
                      Member("mediaType", &FileDownload::media_type),
                      Member("base64", &FileDownload::base64),
                      Member("truncated", &FileDownload::truncated)};
  }
};

// The cleaned form of a non-empty absolute path; nothing for any other path.
std::optional<std::string> SavedKey(std::string_view path);

class SavedFiles {
 public:
  // The process-wide register every service shares; empty at start, never persisted.
  static SavedFiles& Shared();

  // Adds each path that has a key; others are ignored.
  void Remember(const std::vector<std::string>& paths);
  // The key of a remembered path (before revealing it), or kNotSaved.
  l10n::Result<std::string> Resolve(std::string_view path) const;
  // The key of a remembered HTML page that is still a regular file (before opening it).
  l10n::Result<std::string> Page(std::string_view path) const;

 private:
  mutable std::mutex mu_;
  std::set<std::string, std::less<>> keys_;
};

// Saves `html` through the save dialog and remembers the file. A cancelled dialog gives nothing
// and no error; no dialog at all (`saver` null) is kSaverUnavailable.
l10n::Result<std::optional<SavedFile>> SaveHTMLReport(FileSaver* saver, std::string_view title,
                                                      std::string_view file_name,
                                                      std::string_view html,
                                                      SavedFiles& files = SavedFiles::Shared());

}  // namespace dravo::api
