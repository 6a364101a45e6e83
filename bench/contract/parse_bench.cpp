// Speed and memory of reading response shapes: lists of typical API records (with one
// embedded-JSON member each) of 1 KiB, 100 KiB and 8 MiB (just within the read limit), each
// beside a bare tokenizer pass over the same bytes in the same 64 KiB pieces; a body over the
// limit; observing a shape into a formed contract; and the comparison of two 4 MiB shapes.
// Prints shapes per second, MB/s, the ratio to the bare pass and the peak memory a run added;
// the two passes alternate in five batches and each gives its fastest one.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVO_TESTS=OFF
//     -DDRAVO_BENCH=ON
//   cmake --build build/bench --target dravo_bench_contract_parse &&
//     build/bench/bench/dravo_bench_contract_parse

#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/json_stream.h"
#include "bench/peak_memory.h"
#include "domain/contract/contract.h"
#include "domain/contract/ignore_tokens.h"
#include "domain/contract/response_diff.h"
#include "domain/contract/shape.h"

namespace contract = dravo::contract;
namespace json = dravo::base::json;

using dravo::bench::ResetPeak;
using dravo::bench::StatusKB;

namespace {

constexpr std::size_t kPiece = 64 << 10;
constexpr int kBatches = 5;

std::string Records(std::size_t limit) {
  std::string out = R"({"data":{"items":[)";
  for (int i = 0; out.size() + 300 < limit - 40; ++i) {
    std::string n = std::to_string(i);
    out += std::string(i ? "," : "") + R"({"id":)" + n + R"(,"name":"Resource )" + n +
           R"(","ratio":0.25,"active":true,"tags":["a","b"],"owner":{"id":"u)" + n +
           R"(","email":"user)" + n + R"(@example.com"},"meta":"{\"rev\":)" + n +
           R"(,\"labels\":[\"x\"]}","deleted":null})";
  }
  out += R"(]},"page":{"next":null,"size":100}})";
  return out;
}

template <class F>
double Seconds(int rounds, F&& run) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

struct Run {
  double seconds = 0;
  long peak_kib = 0;
};

template <class F>
Run Measure(int rounds, F&& run) {
  // Memory freed by the run before stays resident unless handed back, and would hide the peak.
  malloc_trim(0);
  ResetPeak();
  long base = StatusKB("VmHWM:");
  double s = Seconds(rounds, run);
  return Run{s, StatusKB("VmHWM:") - base};
}

// The body as a stream of 64 KiB pieces, as response bodies are read.
contract::ReadFunc Reader(const std::string& body, std::size_t& at) {
  return [&body, &at](std::span<char> buffer) -> dravo::l10n::Result<std::size_t> {
    std::size_t n = std::min({buffer.size(), kPiece, body.size() - at});
    std::copy_n(body.data() + at, n, buffer.data());
    at += n;
    return n;
  };
}

// The faster of two runs in time, the first one's peak: the machine's load only ever slows a run.
Run Best(const Run& a, const Run& b) { return Run{std::min(a.seconds, b.seconds), a.peak_kib}; }

void Report(const char* name, const std::string& body, int rounds) {
  double bytes = static_cast<double>(std::min(body.size(), contract::kReadLimit));
  auto bare_pass = [&] {
    contract::IgnoreTokens ignore;
    json::StreamScanner scanner(ignore, {true});
    std::string_view rest(body.data(), std::min(body.size(), contract::kReadLimit));
    while (!rest.empty() && scanner.Write(rest.substr(0, kPiece))) {
      rest.remove_prefix(std::min(rest.size(), kPiece));
    }
    scanner.Finish();
  };
  std::size_t fields = 0;
  auto shape_pass = [&] {
    std::size_t at = 0;
    auto parsed = contract::Parse(Reader(body, at));
    fields = parsed ? parsed->fields.size() : 0;
  };
  // The two alternate in batches, so that a change in the machine's load between them does not
  // show as a difference of the two; each side keeps its best batch.
  const int batch = std::max(1, rounds / kBatches);
  Run bare = Measure(batch, bare_pass);
  Run shape = Measure(batch, shape_pass);
  for (int i = 1; i < kBatches; ++i) {
    bare = Best(bare, Measure(batch, bare_pass));
    shape = Best(shape, Measure(batch, shape_pass));
  }
  fmt::print(
      "{:<26} tokens {:>9.0f}/s {:>7.1f} MB/s peak +{:>5} KiB | shapes {:>9.0f}/s {:>7.1f} MB/s "
      "peak +{:>5} KiB {:>3} fields | {:.2f}x the bare pass\n",
      name, 1 / bare.seconds, bytes / bare.seconds / 1e6, bare.peak_kib, 1 / shape.seconds,
      bytes / shape.seconds / 1e6, shape.peak_kib, fields, shape.seconds / bare.seconds);
}

}  // namespace

int main() {
  fmt::print("one core, Release; figures vary with the machine's load\n");
  Report("1 KiB records", Records(1 << 10), 20000);
  Report("100 KiB records", Records(100 << 10), 300);
  Report("8 MiB records", Records(contract::kReadLimit), 10);
  Report("12 MiB records (cut at 8)", Records(12 << 20), 10);

  // Observing into a formed contract, the step that follows each parse.
  auto shape = contract::Parse(Records(100 << 10));
  contract::Contract formed;
  for (int i = 0; i < 3; ++i) formed.Observe(contract::Response{"x", {}, "a", *shape});
  contract::Response next{"y", {}, "a", *shape};
  Run observe = Measure(20000, [&] { formed.Observe(next); });
  fmt::print("observe a shape of {} fields into a formed contract {:>8.1f} us\n",
             shape->fields.size(), observe.seconds * 1e6);

  auto before = contract::Parse(Records(4 << 20));
  auto after = contract::Parse(Records(4 << 20) + " ");
  double s = Seconds(1000, [&] {
    auto diff = contract::CompareResponses(*before, true, *after);
    auto marks = diff.ShapeMarks();
    (void)marks.After("data.items[].id", "number");
  });
  fmt::print("compare two shapes + marks   {:>8.1f} us\n", s * 1e6);
}
