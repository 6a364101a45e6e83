// Decoding speed and memory of import documents: a 16 MiB OpenAPI-like document as JSON and as
// YAML, a YAML document whose aliases expand to just under the node limit, and the alias bomb
// that must be refused. Prints MB/s, the peak memory the decoding added (as a multiple of the
// input) and the refusal time.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVO_TESTS=OFF
//     -DDRAVO_BENCH=ON
//     -DDRAVO_ONLY='base|l10n|domain/(apiclient|apiclient/importing|fieldpath|identifier|traffic)'
//   cmake --build build/bench --target dravo_bench_import && build/bench/bench/dravo_bench_import

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "bench/peak_memory.h"
#include "domain/apiclient/importing/decode.h"
#include "domain/apiclient/importing/errors.h"

namespace importing = dravo::importing;

using dravo::bench::ResetPeak;
using dravo::bench::StatusKB;

namespace {

// The paths of an API description, written by `emit` until the text reaches `limit` bytes.
std::string Generate(std::size_t limit, bool yaml) {
  std::string out;
  out.reserve(limit + (1 << 16));
  if (yaml) {
    out += "openapi: 3.0.3\ninfo:\n  title: Generated API\n  version: '1.0'\npaths:\n";
  } else {
    out +=
        "{\n  \"openapi\": \"3.0.3\",\n  \"info\": {\"title\": \"Generated API\", \"version\": "
        "\"1.0\"},\n  \"paths\": {\n";
  }
  for (int i = 0; out.size() < limit - 4096; ++i) {
    std::string n = std::to_string(i);
    if (yaml) {
      out += "  /resources" + n + "/{id}:\n    get:\n      operationId: getResource" + n +
             "\n      summary: Returns resource number " + n +
             " with all of its fields\n"
             "      parameters:\n        - name: id\n          in: path\n          required: true\n"
             "          schema: {type: integer, format: int64, minimum: 1}\n"
             "        - name: fields\n          in: query\n          schema: {type: string}\n"
             "      responses:\n        '200':\n          description: The resource\n"
             "          content:\n            application/json:\n              schema:\n"
             "                type: object\n                properties:\n"
             "                  id: {type: integer, example: " +
             n +
             "}\n"
             "                  name: {type: string, example: \"Resource " +
             n +
             "\"}\n"
             "                  ratio: {type: number, example: 0.25}\n"
             "                  tags: {type: array, items: {type: string}}\n"
             "                  active: {type: boolean, example: true}\n";
    } else {
      out += std::string(i ? ",\n" : "") + "    \"/resources" + n +
             "/{id}\": {\n      \"get\": {\n" + "        \"operationId\": \"getResource" + n +
             "\",\n" + "        \"summary\": \"Returns resource number " + n +
             " with all of its fields\",\n" + "        \"parameters\": [\n" +
             "          {\"name\": \"id\", \"in\": \"path\", \"required\": true, \"schema\": "
             "{\"type\": \"integer\", \"format\": \"int64\", \"minimum\": 1}},\n" +
             "          {\"name\": \"fields\", \"in\": \"query\", \"schema\": {\"type\": "
             "\"string\"}}\n" +
             "        ],\n        \"responses\": {\n          \"200\": {\n" +
             "            \"description\": \"The resource\",\n" +
             "            \"content\": {\"application/json\": {\"schema\": {\"type\": \"object\", "
             "\"properties\": {\n" +
             "              \"id\": {\"type\": \"integer\", \"example\": " + n + "},\n" +
             "              \"name\": {\"type\": \"string\", \"example\": \"Resource " + n +
             "\"},\n" + "              \"ratio\": {\"type\": \"number\", \"example\": 0.25},\n" +
             "              \"tags\": {\"type\": \"array\", \"items\": {\"type\": \"string\"}},\n" +
             "              \"active\": {\"type\": \"boolean\", \"example\": true}\n" +
             "            }}}}\n          }\n        }\n      }\n    }";
    }
  }
  if (!yaml) out += "\n  }\n}\n";
  out.resize(importing::kMaxInput, ' ');  // trailing blanks are trimmed
  return out;
}

std::string AliasHeavy() {
  std::string out = "base: &b0 {";
  for (int k = 0; k < 10; ++k) out += (k ? ", k" : "k") + std::to_string(k) + ": v";
  out += "}\n";
  for (int level = 1; level <= 5; ++level) {
    out += "l" + std::to_string(level) + ": &b" + std::to_string(level) + " [";
    for (int j = 0; j < 10; ++j) out += (j ? ", *b" : "*b") + std::to_string(level - 1);
    out += "]\n";
  }
  out += "all: [*b5, *b5]\n";
  return out;
}

std::string Bomb() {
  std::string out = "a0: &a0 [x]\n";
  for (int i = 1; i <= 9; ++i) {
    out += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int j = 0; j < 10; ++j) out += (j ? ", *a" : "*a") + std::to_string(i - 1);
    out += "]\n";
  }
  return out;
}

void Run(const char* name, const std::string& input, bool expect_ok) {
  ResetPeak();
  long before = StatusKB("VmRSS:");
  auto start = std::chrono::steady_clock::now();
  double seconds = 0;
  long peak = 0;
  {
    auto value = importing::Decode(input);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak = StatusKB("VmHWM:");
    if (value.has_value() != expect_ok) {
      fmt::print("{}: unexpected result: {}\n", name, value ? "decoded" : value.error().Message());
    } else if (!value) {
      fmt::print("{}: refused ({})\n", name, value.error().Message());
    }
  }
  double mb = static_cast<double>(input.size()) / 1e6;
  double added = static_cast<double>(peak - before) * 1024.0;
  if (input.size() < (1u << 20)) {
    // Small inputs that stand for large trees: time and memory alone.
    fmt::print("{:<28} {:>9} bytes {:>9.1f} ms  peak +{:.1f} MB\n", name, input.size(),
               seconds * 1e3, added / 1e6);
    return;
  }
  fmt::print("{:<28} {:>9.2f} MB  {:>9.1f} ms  {:>8.1f} MB/s  peak +{:.0f} MB = {:.2f} x input\n",
             name, mb, seconds * 1e3, mb / seconds, added / 1e6,
             added / static_cast<double>(input.size()));
}

}  // namespace

int main() {
  std::string json = Generate(importing::kMaxInput, false);
  Run("JSON, 16 MiB", json, true);
  json = {};
  std::string yaml = Generate(importing::kMaxInput, true);
  Run("YAML, 16 MiB", yaml, true);
  yaml = {};
  Run("YAML aliases, 3.46M nodes", AliasHeavy(), true);
  Run("YAML alias bomb", Bomb(), false);
  return 0;
}
