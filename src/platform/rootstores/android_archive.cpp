#include <archive.h>
#include <archive_entry.h>

#include "base/scope_guard.h"
#include "platform/rootstores/errors.h"
#include "platform/rootstores/parsers.h"

namespace dravo::rootstores {

namespace {

l10n::Error TooLarge() {
  return l10n::Error::New("platform.truststores.error.archive-larger-than-mb-after",
                          {{"megabytes", kLimitMegabytes}});
}

l10n::Error LibraryError(archive* a) {
  const char* text = archive_error_string(a);
  return l10n::Error::Plain(text != nullptr ? text : "unreadable archive");
}

// How much of the unpacked stream has been read so far.
std::int64_t Unpacked(archive* a) { return archive_filter_bytes(a, 0); }

}  // namespace

l10n::Result<std::vector<certs::Certificate>> ParseAndroidArchive(std::string_view bytes) {
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1f ||
      static_cast<unsigned char>(bytes[1]) != 0x8b) {
    return std::unexpected(l10n::Error::New("platform.truststores.error.archive-not-gzip"));
  }
  archive* a = archive_read_new();
  if (a == nullptr) return std::unexpected(l10n::Error::Plain("couldn't start unpacking"));
  base::ScopeGuard free_archive([a] { archive_read_free(a); });
  if (archive_read_support_filter_gzip(a) != ARCHIVE_OK ||
      archive_read_support_format_tar(a) != ARCHIVE_OK ||
      archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return std::unexpected(LibraryError(a));
  }
  std::vector<certs::Certificate> found;
  std::string content;
  char buffer[64 * 1024];
  for (int entries = 0;; ++entries) {
    archive_entry* entry = nullptr;
    const int got = archive_read_next_header(a, &entry);
    if (got == ARCHIVE_EOF) break;
    if (got != ARCHIVE_OK && got != ARCHIVE_WARN) return std::unexpected(LibraryError(a));
    if (Unpacked(a) > kLimitBytes) return std::unexpected(TooLarge());
    if (entries >= kMaxArchiveEntries) {
      return std::unexpected(l10n::Error::New("platform.truststores.error.archive-too-many-entries",
                                              {{"count", kMaxArchiveEntries}}));
    }
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > kLimitBytes)
      return std::unexpected(TooLarge());
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    content.clear();
    // The whole entry at once: growing by doubling would hold two copies near the limit.
    if (archive_entry_size_is_set(entry))
      content.reserve(static_cast<std::size_t>(archive_entry_size(entry)));
    for (;;) {
      const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) return std::unexpected(LibraryError(a));
      if (Unpacked(a) > kLimitBytes ||
          content.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(kLimitBytes))
        return std::unexpected(TooLarge());
      content.append(buffer, static_cast<std::size_t>(n));
    }
    for (certs::Certificate& certificate : ParsePEM(content))
      found.push_back(std::move(certificate));
  }
  if (found.empty())
    return std::unexpected(l10n::Error::New("platform.truststores.error.archive-no-certificates"));
  return found;
}

}  // namespace dravo::rootstores
