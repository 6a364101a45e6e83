/*
 * Builds JSON records, wraps them as archive files and runs them through the real ZIP writer and
 * reader, so import tests can start from bytes or from a parsed archive. The file builders prefix
 * the section folder and set the kind, and ZipOf derives the manifest's secrets from the files it
 * is given. Failures are non-fatal expectations, so a test runs on with whatever came back.
 */
#pragma once

// Archives made by the real writer, for tests that import them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/archive/records.h"
#include "platform/storage/archive/zip_io.h"

namespace dravo::archive::testing {

// The arguments are pasted in unescaped, so they must hold no quotes, backslashes or control
// characters.
inline std::string Monitor(const std::string& id, const std::string& name,
                           const std::string& url = "https://api.test/") {
  return R"({"id": ")" + id + R"(", "name": ")" + name +
         R"(", "request": {"method": "GET", "url": ")" + url + "\"}}\n";
}

inline File MonitorFile(const std::string& path, const std::string& id, const std::string& name,
                        const std::string& url = "https://api.test/") {
  // The trailing empty list means no secrets, so ZipOf adds no manifest entry for a monitor.
  return {"monitors/uptime/" + path, "monitor", id, name, Monitor(id, name, url), {}};
}

// As an export writes it: the secret's value left out.
inline std::string Environment(const std::string& id, const std::string& name,
                               const std::string& host) {
  return R"({
  "id": ")" +
         id + R"(",
  "name": ")" +
         name + R"(",
  "variables": [
    {
      "key": "token",
      "value": "",
      "enabled": true,
      "secret": true
    },
    {
      "key": "host",
      "value": ")" +
         host + R"(",
      "enabled": true
    }
  ]
}
)";
}

inline File EnvironmentFile(const std::string& path, const std::string& id, const std::string& name,
                            const std::string& host = "api.test") {
  // "token" must match the key that Environment marks secret, since ZipOf copies this list into
  // the manifest as it is.
  return {"environments/" + path, "environment", id, name, Environment(id, name, host), {"token"}};
}

// The ZIP bytes of the files under a workspace scope.
inline std::string ZipOf(const std::vector<File>& files) {
  Manifest manifest;
  manifest.product = {"Dravo", "1.0.0"};
  manifest.workspace = {"w1", "Team"};
  manifest.scope = {"workspace", "", "", "Team"};
  for (const File& file : files) {
    if (file.secrets.empty()) continue;
    manifest.secrets.push_back(Secret{.kind = file.kind,
                                      .id = file.id,
                                      .name = file.name,
                                      .path = file.path,
                                      .variables = file.secrets});
  }
  std::string bytes;
  auto written = Write(
      [&](std::string_view chunk) -> l10n::Result<void> {
        bytes += chunk;
        return {};
      },
      manifest, files);
  EXPECT_TRUE(written) << written.error().Message();
  return bytes;
}

inline Archive ArchiveOf(const std::vector<File>& files) {
  const std::string bytes = ZipOf(files);
  auto read = Read(BytesSource(bytes), static_cast<std::int64_t>(bytes.size()));
  EXPECT_TRUE(read) << read.error().Message();
  // A failed read has already marked the test failed; the empty archive spares the caller an
  // access to a missing value.
  return read ? std::move(*read) : Archive{};
}

}  // namespace dravo::archive::testing
