#pragma once

// Real documents for the tests: the PEM files of Debian's ca-certificates package, archives
// made with tar, and certificates made with the openssl command.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/certs/certificate.h"
#include "platform/rootstores/parsers.h"
#include "platform/rootstores/store.h"
#include "testing/command.h"
#include "testing/files.h"

namespace dravo::rootstores::test {

using dravo::testing::Quoted;
using dravo::testing::ReadFile;
using dravo::testing::Shell;

inline const std::filesystem::path kPackageRoots = "/usr/share/ca-certificates/mozilla";

// The package's PEM files, sorted by name.
inline std::vector<std::filesystem::path> PackageFiles() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(kPackageRoots)) {
    if (entry.path().extension() == ".crt") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The package's roots as one bundle.
inline std::string PackageBundle() {
  std::string bundle;
  for (const auto& file : PackageFiles()) bundle += ReadFile(file);
  return bundle;
}

// Runs a command line and fails the test when it fails.
inline std::string Run(const std::string& command) {
  const auto ran = Shell(command);
  EXPECT_EQ(ran.status, 0) << command << "\n" << ran.output;
  return ran.output;
}

// `tar czf` of the files, flattened into the archive's top folder as Android's is.
inline std::string TarGz(const std::filesystem::path& work,
                         const std::vector<std::filesystem::path>& files) {
  const auto folder = work / "tar-input";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const auto& file : files) std::filesystem::copy_file(file, folder / file.filename());
  const auto archive = work / "files.tar.gz";
  Run("tar czf " + Quoted(archive.string()) + " -C " + Quoted(folder.string()) + " .");
  return ReadFile(archive);
}

// A self-signed root: its key in key.pem (made when missing) and the certificate as PEM.
inline std::string SelfSigned(const std::filesystem::path& dir, const std::string& name, int days) {
  const std::string key = (dir / (name + ".key")).string();
  if (!std::filesystem::exists(key))
    Run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + Quoted(key));
  const std::string cert = (dir / (name + "-" + std::to_string(days) + ".pem")).string();
  Run("openssl req -x509 -new -key " + Quoted(key) + " -subj " + Quoted("/CN=" + name) + " -days " +
      std::to_string(days) + " -out " + Quoted(cert));
  return ReadFile(cert);
}

inline std::vector<std::string> Fingerprints(const std::vector<certs::Certificate>& certificates) {
  std::vector<std::string> out;
  for (const auto& c : certificates) out.push_back(rootstores::Fingerprint(c));
  return out;
}

// The list and one more.
inline std::vector<std::string> Twice(std::vector<std::string> list, const std::string& more) {
  list.push_back(more);
  return list;
}

// An Apple-style page: the trusted list with each fingerprint's pairs split across lines and
// blanks, then an "Always ask" list that must not count.
inline std::string ApplePage(const std::vector<std::string>& trusted,
                             const std::vector<std::string>& always_ask,
                             const std::string& heading = "Trusted certificates") {
  auto rows = [](const std::vector<std::string>& fingerprints) {
    std::string html;
    for (const std::string& f : fingerprints) {
      html += "<tr><td>Root</td><td>";
      for (std::size_t i = 0; i < f.size(); i += 2) {
        html += f.substr(i, 2);
        if (i + 2 < f.size()) html += i % 16 == 14 ? "\n" : (i % 8 == 6 ? "&nbsp;" : "\xC2\xA0");
      }
      html += "</td></tr>\n";
    }
    return html;
  };
  return "<html><body><h1 class=\"t\">Available roots</h1>\n<h2 id=\"a\"><span>" + heading +
         "</span></h2>\n<table>" + rows(trusted) + "</table>\n<h2>Always Ask</h2>\n<table>" +
         rows(always_ask) + "</table>\n<h3>Blocked</h3></body></html>\n";
}

}  // namespace dravo::rootstores::test
