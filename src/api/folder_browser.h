#pragma once

// The folders of this computer for the page's own folder dialog, where the program has no
// window and so no system dialog: one folder at a time, its parent and the names of its
// subfolders. Nothing of any file is told, not even that one is there.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "l10n/error.h"

namespace dravo::api {

// "api.folder-browser.error.relative": a typed path that does not start at the root or home.
extern const l10n::Error kRelativeFolder;

// "api.folder-browser.error.too-long": a typed path the system's own limit cannot hold.
extern const l10n::Error kPathTooLong;
// PATH_MAX, which counts the terminating byte: a path has at most kMaxFolderPath - 1 bytes.
inline constexpr std::size_t kMaxFolderPath = 4096;

// More subfolders than that are left out (the listing says so): a page must stay usable.
inline constexpr std::size_t kMaxListedFolders = 20000;

struct FolderListingDTO {
  std::string path;     // the folder shown, cleaned
  std::string display;  // as the user reads it ("~" for home)
  std::string parent;   // empty at the root
  std::string home;
  std::vector<std::string> folders;  // the names of its subfolders, hidden ones left out
  bool more = false;                 // some were left out beyond kMaxListedFolders
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("path", &FolderListingDTO::path),
                      Member("display", &FolderListingDTO::display),
                      Member("parent", &FolderListingDTO::parent),
                      Member("home", &FolderListingDTO::home),
                      Member("folders", &FolderListingDTO::folders),
                      Member("more", &FolderListingDTO::more)};
  }
};

// Lists the folder at `path`: a full path, "~" or a path starting "~/" (home). With `nearest`,
// a folder that does not exist gives its nearest existing parent instead, as a dialog opening
// there would. Refused: a relative path (kRelativeFolder), one of kMaxFolderPath bytes or more
// (kPathTooLong), a missing path (the workspaces' "folder missing"), a file (their "not a
// folder") and a folder that cannot be read. Subfolders are the entries that are folders or links
// to folders, named in plain UTF-8, sorted without regard to case.
l10n::Result<FolderListingDTO> ListFolders(std::string_view path, const std::filesystem::path& home,
                                           bool nearest);

}  // namespace dravo::api
