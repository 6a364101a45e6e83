// Every document of the import corpora (folders listed in DRAVO_IMPORT_CORPORA, separated by
// ":") through detection and Parse: each one a checked draft or one of the fixed errors.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "domain/apiclient/importing/detect.h"
#include "domain/apiclient/importing/errors.h"
#include "domain/apiclient/importing/parse.h"

namespace dravo::importing {
namespace {

namespace fs = std::filesystem;

// Folders are walked recursively and the paths gathered over all of them are sorted at the end, so
// the run order doesn't depend on how the file system lists entries. An unset variable gives an
// empty list, which the test turns into a skip or a failure.
std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  const char* roots = std::getenv("DRAVO_IMPORT_CORPORA");
  if (!roots) return files;
  std::stringstream list(roots);
  std::string root;
  while (std::getline(list, root, ':')) {
    // An empty entry, as between the colons of "a::b", and a folder that doesn't exist are passed
    // over silently. A mistyped folder therefore shows up only through the document counts.
    if (root.empty() || !fs::is_directory(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() && (ext == ".json" || ext == ".yaml" || ext == ".yml")) {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Turns an error into the short name used in the tallies and in kExpected. Matching goes through
// Is because the readers wrap the fixed errors with details. An empty result means that no fixed
// error matched, which the test reports as a failure.
std::string Outcome(const l10n::Error& error) {
  const std::pair<const l10n::Error*, const char*> fixed[] = {
      {&kTooLarge, "tooLarge"},         {&kEmpty, "empty"},
      {&kMalformed, "malformed"},       {&kTooComplex, "tooComplex"},
      {&kUnrecognized, "unrecognized"}, {&kUnsupported, "unsupported"},
      {&kNoRequests, "noRequests"},     {&kTooManyRequests, "tooManyRequests"}};
  for (const auto& [sentinel, name] : fixed) {
    if (error.Is(*sentinel)) return name;
  }
  return "";
}

// Outcomes of named documents of the OpenAPI example package, by the end of their path.
const std::map<std::string, std::string> kExpected = {
    {"3.0/json/circular.json", "draft"},  {"3.0/json/schema-circular.json", "draft"},
    {"3.0/json/callbacks.json", "draft"}, {"3.1/json/webhooks.json", "noRequests"},
    {"3.1/json/petstore.json", "draft"},  {"3.0/yaml/petstore.yaml", "draft"},
    {"2.0/json/petstore.json", "draft"},
};

// An empty result means that nothing particular is expected of the file.
std::string Expected(const fs::path& file) {
  std::string path = file.generic_string();
  for (const auto& [suffix, outcome] : kExpected) {
    // The added "/" makes the suffix start at a whole folder name: "x/3.0/json/circular.json"
    // matches, "x/v3.0/json/circular.json" does not.
    if (path.ends_with("/" + suffix)) return outcome;
  }
  return "";
}

TEST(CorpusTest, EveryDocumentIsADraftOrAFixedError) {
  std::vector<fs::path> files = CorpusFiles();
  // With this variable set, even to an empty value, absent corpora fail the test instead of
  // skipping it.
  const bool required = std::getenv("DRAVO_IMPORT_CORPORA_REQUIRED") != nullptr;
  if (files.empty()) {
    if (required) FAIL() << "no corpus documents: run bash scripts/import_corpora.sh --fetch";
    GTEST_SKIP() << "DRAVO_IMPORT_CORPORA names no documents";
  }
  std::map<std::string, int> outcomes;
  double slowest = 0;
  fs::path slowest_file;
  std::size_t named = 0;
  auto start = std::chrono::steady_clock::now();
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Timing of a document starts once it is in memory, so the slowest figure leaves out reading
    // the file, while the total printed at the end includes it.
    auto begin = std::chrono::steady_clock::now();
    std::string outcome;
    auto document = Detect(text.str());
    if (!document) {
      outcome = Outcome(document.error());
    } else if (document->format == kCurl) {
      outcome = "curl";
    } else if (auto draft = Parse(*document)) {
      EXPECT_TRUE(Check(*draft).has_value()) << file;
      outcome = "draft";
      // An expectation may name a warning code after "draft "; those six characters are cut off,
      // and at least one warning of the draft must carry the code that remains.
      if (std::string expected = Expected(file); expected.starts_with("draft ")) {
        std::string code = expected.substr(6);
        EXPECT_TRUE(std::any_of(draft->warnings.begin(), draft->warnings.end(),
                                [&](const Warning& w) { return w.code == code; }))
            << file << ": no " << code << " warning";
      }
    } else {
      outcome = Outcome(draft.error());
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (seconds > slowest) {
      slowest = seconds;
      slowest_file = file;
    }
    EXPECT_FALSE(outcome.empty()) << file << ": not a fixed error";
    if (std::string expected = Expected(file); !expected.empty()) {
      ++named;
      // Just the part before the first space is compared. A plain "draft" has no space, so find
      // gives npos and substr keeps the whole word.
      EXPECT_EQ(outcome, expected.substr(0, expected.find(' '))) << file;
    }
    if ((outcome != "draft" || seconds > 1) && std::getenv("DRAVO_IMPORT_CORPORA_LIST")) {
      std::printf("  %s: %s, %.3f s\n", file.string().c_str(), outcome.c_str(), seconds);
      // Flushing keeps the lines listed so far visible if a later document crashes the process.
      std::fflush(stdout);
    }
    ++outcomes[outcome];
  }
  double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu documents in %.2f s (%.1f per second); slowest %.3f s: %s\n", files.size(),
              total, files.size() / total, slowest, slowest_file.string().c_str());
  for (const auto& [outcome, count] : outcomes) std::printf("  %s: %d\n", outcome.c_str(), count);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB, hence the division by 1024.
  std::printf("named documents checked: %zu; peak memory %ld MiB\n", named, usage.ru_maxrss / 1024);
  // With both corpora present every named document must have been found.
  if (required) {
    EXPECT_EQ(named, kExpected.size());
  }
}

}  // namespace
}  // namespace dravo::importing
