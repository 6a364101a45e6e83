#include "platform/reveal/reveal.h"

#include <filesystem>
#include <string>
#include <vector>

#include "platform/reveal/launch.h"
#include "platform/safefs/safefs.h"

namespace dravo::reveal {

const l10n::Error kFileFolderNotFound =
    l10n::Error::Sentinel("platform.reveal.error.file-folder-not-found");

namespace {

// Lexical cleaning: "." and ".." resolved, doubled and trailing separators dropped; "" is ".".
std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  std::string cleaned = std::filesystem::path(path).lexically_normal().string();
  while (cleaned.size() > 1 && cleaned.back() == '/') cleaned.pop_back();
  return cleaned.empty() ? "." : cleaned;
}

// A file URI with every byte but unreserved characters and "/" percent-encoded, so that it
// holds no separator of any argument syntax (commas, quotes, blanks).
std::string FileUri(const std::string& absolute) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : absolute) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

l10n::Result<void> OpenFolder(const std::string& folder) { return Launch({"xdg-open", folder}); }

}  // namespace

l10n::Result<void> InFileManager(std::string_view path) {
  std::string cleaned = Clean(path);
  if (auto info = safefs::Lstat(cleaned); !info) {
    return std::unexpected(l10n::Error::Annotated(kFileFolderNotFound, cleaned));
  }
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(cleaned, ec);
  if (ec) absolute = cleaned;
  absolute = absolute.lexically_normal();
  std::string folder = absolute.has_parent_path() && absolute != absolute.root_path()
                           ? absolute.parent_path().string()
                           : absolute.string();
  // The desktop's file manager selects the item; without one, the parent folder opens.
  std::vector<std::string> show = {"dbus-send",
                                   "--session",
                                   "--print-reply",
                                   "--dest=org.freedesktop.FileManager1",
                                   "--type=method_call",
                                   "/org/freedesktop/FileManager1",
                                   "org.freedesktop.FileManager1.ShowItems",
                                   "array:string:" + FileUri(absolute.string()),
                                   "string:"};
  auto started = Launch(show, [folder](int status) {
    if (status != 0) [[maybe_unused]]
      auto opened = OpenFolder(folder);
  });
  if (started) return {};
  if (auto opened = OpenFolder(folder); !opened) {
    return std::unexpected(
        l10n::Error::Wrap(opened.error(), "platform.reveal.error.show-file-manager"));
  }
  return {};
}

}  // namespace dravo::reveal
