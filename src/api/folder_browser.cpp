/*
 * Lists the subfolders of one folder for a dialog drawn by the page. The typed path is trimmed,
 * "~" is expanded, the path is checked and cleaned, and then it is walked up to an existing folder
 * if the caller wants the nearest one. The entries are filtered and capped while they are read,
 * and sorted afterwards. A failure along the way returns an error in place of a partial list.
 */
#include "api/folder_browser.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "api/workspace_service.h"
#include "app/shared/errors.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "platform/safefs/safefs.h"

namespace dravo::api {

namespace fs = std::filesystem;

const l10n::Error kRelativeFolder = l10n::Error::Sentinel("api.folder-browser.error.relative");
// The header spells the limit out as a number; the build stops on a system where PATH_MAX differs.
static_assert(kMaxFolderPath == PATH_MAX);
const l10n::Error kPathTooLong =
    l10n::Error::Sentinel("api.folder-browser.error.too-long", {{"bytes", kMaxFolderPath}});

namespace {

// A name the page can show and hand back unchanged.
bool Plain(std::string_view name) {
  if (name.empty() || name.starts_with('.') || !base::utf8::Valid(name)) return false;
  // Where char is signed, the bytes of non-ASCII letters are negative; without the cast they would
  // count as below 0x20 and such names would be dropped.
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

l10n::Error ReadError(const fs::path& folder, int error) {
  return l10n::Error::Wrap(l10n::Error::Os("opendir", folder.string(), error),
                           "api.folder-browser.error.read", {{"folder", folder.string()}});
}

// The folder above a cleaned full path, "/" above the root.
std::string_view ParentOf(std::string_view folder) {
  // "/a/b" gives "/a" and "/a" gives "/". The result may be a view into `folder`.
  const std::size_t slash = folder.rfind('/');
  return slash == 0 || slash == std::string_view::npos ? "/" : folder.substr(0, slash);
}

}  // namespace

l10n::Result<FolderListingDTO> ListFolders(std::string_view path, const fs::path& home,
                                           bool nearest) {
  std::string typed(base::TrimSpace(path));
  // Only "~" itself or "~/" means home; "~user/x" stays as typed and fails the next check.
  if (typed == "~" || typed.starts_with("~/")) typed = home.string() + typed.substr(1);
  if (!typed.starts_with('/')) return std::unexpected(kRelativeFolder);
  // The system would refuse it anyway; walking up a pasted page of text would take its time.
  if (typed.size() >= kMaxFolderPath) return std::unexpected(kPathTooLong);
  const std::string cleaned = base::CleanPath(typed);
  // A view into `cleaned` that only gets shorter as the loop climbs, so `cleaned` must stay
  // unchanged. Each step drops one name, and at "/" the loop ends one way or the other.
  std::string_view at = cleaned;
  for (;;) {
    auto info = safefs::Stat(fs::path(at));
    if (info && info->IsDir()) break;
    if (!nearest || at == "/") {
      if (!info && l10n::IsNotExist(info.error())) return std::unexpected(app::kFolderMissing);
      if (!info) return std::unexpected(info.error());
      return std::unexpected(app::kNotFolder);
    }
    at = ParentOf(at);
  }
  const fs::path folder(at);

  FolderListingDTO listing;
  listing.path = std::string(at);
  listing.display = DisplayPath(listing.path, home.string());
  if (at != "/") listing.parent = std::string(ParentOf(at));
  listing.home = home.string();
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(ReadError(folder, ec.value()));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(ReadError(folder, ec.value()));
    std::string name = it->path().filename().string();
    // is_directory follows links. Its own error code makes a broken link count as no folder
    // instead of ending the listing.
    std::error_code type_ec;
    // Links to folders count, as in the system's dialog; what a link points to stays unsaid.
    if (!Plain(name) || !it->is_directory(type_ec)) continue;
    // Checked before adding, so `more` is set only when one further folder really turns up;
    // exactly 20000 leave it false. Which names are left out follows the order of reading, as the
    // sort comes later.
    if (listing.folders.size() == kMaxListedFolders) {
      listing.more = true;
      break;
    }
    listing.folders.push_back(std::move(name));
  }
  // A failed increment makes the iterator equal to the end, so the loop stops without reaching its
  // inner check and the error is seen only here.
  if (ec) return std::unexpected(ReadError(folder, ec.value()));
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(listing.folders.size());
  // The lower-case key is computed once per name, before the name is moved. Names that differ only
  // in case have equal keys and are ordered by their own spelling.
  for (auto& name : listing.folders) keyed.emplace_back(base::utf8::ToLower(name), std::move(name));
  std::sort(keyed.begin(), keyed.end());
  for (std::size_t i = 0; i < keyed.size(); ++i) listing.folders[i] = std::move(keyed[i].second);
  return listing;
}

}  // namespace dravo::api
