// Every span that ScanJSON reports, checked by jq: over real JSON documents (the project's own
// resources and the import corpora named in DRAVO_IMPORT_CORPORA), the bytes of each span parse
// to the value that jq finds at the leaf's path.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "domain/recorded/json_scan.h"
#include "testing/command.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::recorded {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Documents() {
  std::vector<std::string> roots;
  if (const char* source = std::getenv("DRAVO_SOURCE_DIR")) {
    roots.push_back(std::string(source) + "/resources");
  }
  if (const char* corpora = std::getenv("DRAVO_IMPORT_CORPORA")) {
    std::stringstream list(corpora);
    for (std::string root; std::getline(list, root, ':');) roots.push_back(root);
  }
  std::vector<fs::path> files;
  for (const auto& root : roots) {
    if (root.empty() || !fs::is_directory(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file() && entry.path().extension() == ".json") {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string JSONString(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// [[path, value from the span], ...] with paths as jq writes them.
std::string Spans(std::string_view text, const std::vector<Leaf>& leaves) {
  std::string out = "[";
  for (const auto& leaf : leaves) {
    if (out.size() > 1) out += ',';
    out += "[[";
    for (std::size_t i = 0; i < leaf.path.size(); ++i) {
      if (i > 0) out += ',';
      const auto& step = leaf.path[i];
      out += step.array ? std::to_string(step.index) : JSONString(step.key);
    }
    out += "],";
    out += text.substr(leaf.start, leaf.end - leaf.start);
    out += ']';
  }
  return out + "]";
}

TEST(ScanJSONOracle, SpansParseToTheValuesThatJqFinds) {
  if (dravo::testing::Shell("jq --version").status != 0) GTEST_SKIP() << "jq is not installed";
  const auto documents = Documents();
  ASSERT_FALSE(documents.empty());
  dravo::testing::TempDir dir("recorded-oracle");
  // The corpora hold thousands of documents, and jq starts once for each: the documents are
  // shared out among workers, each with a spans file of its own.
  std::atomic<std::size_t> next{0};
  std::atomic<int> checked{0};
  std::mutex mu;
  std::vector<std::string> failures;
  auto work = [&](unsigned worker) {
    const auto spans = dir.File("spans-" + std::to_string(worker) + ".json");
    for (std::size_t i = next++; i < documents.size(); i = next++) {
      const auto& document = documents[i];
      auto text = dravo::testing::ReadFile(document);
      if (!base::utf8::Valid(text)) continue;
      auto scan = ScanJSON(text);
      if (!scan.json || scan.leaves.empty()) continue;
      dravo::testing::WriteFile(spans, Spans(text, scan.leaves));
      auto ran = dravo::testing::Shell(
          "jq -n --slurpfile doc " + dravo::testing::Quoted(document.string()) +
          " --slurpfile spans " + dravo::testing::Quoted(spans) +
          " '[$spans[0][] | . as [$p, $v] | select($v != ($doc[0] | getpath($p)))] | length'");
      ++checked;
      if (ran.status != 0 || ran.output != "0\n") {
        std::lock_guard lock(mu);
        failures.push_back(document.string() + ": " + ran.output);
      }
    }
  };
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  {
    std::vector<std::jthread> pool;
    for (unsigned w = 0; w < workers; ++w) pool.emplace_back(work, w);
  }
  for (const auto& failure : failures) ADD_FAILURE() << failure;
  EXPECT_GT(checked.load(), 10);
}

}  // namespace
}  // namespace dravo::recorded
