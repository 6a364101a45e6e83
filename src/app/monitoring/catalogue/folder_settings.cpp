// The revision of a folder's monitors, which a bulk change of their settings checks against.

#include "app/monitoring/catalogue/folder_settings.h"

#include <openssl/evp.h>

#include <algorithm>

namespace dravo::app {

std::string FolderRevision(const std::vector<vault::MonitorEntry>& monitors) {
  std::vector<std::string> lines;
  lines.reserve(monitors.size());
  for (const vault::MonitorEntry& entry : monitors) {
    lines.push_back(entry.id.String() + " " + entry.revision + "\n");
  }
  // Sorting removes the listing order from the text: monitors listed as b, a and as a, b give the
  // same digest.
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // High nibble first, so a byte 0x3F becomes "3f"; 16 bytes make 32 characters, and an empty list
  // still gets a revision of that length.
  for (int i = 0; i < 16; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace dravo::app
