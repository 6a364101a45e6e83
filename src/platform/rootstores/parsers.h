#pragma once

// The three published forms of root stores, each read from the downloaded bytes.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/error.h"
#include "platform/certs/certificate.h"

namespace dravo::rootstores {

inline constexpr int kMaxArchiveEntries = 4096;
inline constexpr int kMinFingerprints = 50;

// The certificates of every "CERTIFICATE" block that parses; other blocks, broken certificates
// and text between blocks are skipped.
std::vector<certs::Certificate> ParsePEM(std::string_view text);

// A gzip-compressed tar archive of PEM files, unpacked in memory: at most 64 MiB and 4,096
// entries; only regular files are read. No certificate at all is an error.
l10n::Result<std::vector<certs::Certificate>> ParseAndroidArchive(std::string_view bytes);

// The SHA-256 fingerprints (64 uppercase hexadecimal digits) listed in the trusted-roots section
// of Apple's page: at least 50 of them.
l10n::Result<std::set<std::string>> ParseApplePage(std::string_view page);

// The open CA bundle: ParsePEM, with no certificate an error.
l10n::Result<std::vector<certs::Certificate>> ParseOpenRoots(std::string_view bytes);

}  // namespace dravo::rootstores
