// Speed and memory of reading response shapes: a 64 KiB and a 4 MiB list of typical API records
// (with one embedded-JSON member each), a body over the 8 MiB read limit, and the comparison of
// two 4 MiB shapes. Prints MB/s and the peak memory a parse added.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVO_TESTS=OFF
//     -DDRAVO_BENCH=ON -DDRAVO_ONLY='base|l10n|domain/(contract|fieldpath|identifier)'
//   cmake --build build/bench --target dravo_bench_contract_parse &&
//     build/bench/bench/dravo_bench_contract_parse

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <span>
#include <string>

#include "bench/peak_memory.h"
#include "domain/contract/response_diff.h"
#include "domain/contract/shape.h"

namespace contract = dravo::contract;

using dravo::bench::ResetPeak;
using dravo::bench::StatusKB;

namespace {

std::string Records(std::size_t limit) {
  std::string out = R"({"data":{"items":[)";
  for (int i = 0; out.size() < limit - 512; ++i) {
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

// Parses from memory and from a stream read in 64 KiB pieces, as response bodies are read.
void Report(const char* name, const std::string& body, int rounds) {
  for (bool stream : {false, true}) {
    ResetPeak();
    long base = StatusKB("VmHWM:");
    std::size_t fields = 0;
    double s = Seconds(rounds, [&] {
      std::size_t at = 0;
      auto read = [&](std::span<char> buffer) -> dravo::l10n::Result<std::size_t> {
        std::size_t n = std::min({buffer.size(), std::size_t(64 << 10), body.size() - at});
        std::copy_n(body.data() + at, n, buffer.data());
        at += n;
        return n;
      };
      auto shape = stream ? contract::Parse(read) : contract::Parse(std::string_view(body));
      fields = shape ? shape->fields.size() : 0;
    });
    long peak = StatusKB("VmHWM:") - base;
    double read = static_cast<double>(std::min(body.size(), contract::kReadLimit));
    fmt::print("{:<26} {:<6} {:>5.1f} MiB read {:>7.1f} MB/s {:>4} fields  peak +{} KiB\n", name,
               stream ? "stream" : "memory", read / 1048576.0, read / s / 1e6, fields, peak);
  }
}

}  // namespace

int main() {
  std::string small = Records(64 << 10);
  std::string large = Records(4 << 20);
  std::string over = Records(12 << 20);
  Report("64 KiB records", small, 400);
  Report("4 MiB records", large, 10);
  Report("12 MiB records (cut at 8)", over, 5);

  auto before = contract::Parse(large);
  auto after = contract::Parse(Records(4 << 20) + " ");
  double s = Seconds(1000, [&] {
    auto diff = contract::CompareResponses(*before, true, *after);
    auto marks = diff.ShapeMarks();
    (void)marks.After("data.items[].id", "number");
  });
  fmt::print("compare two shapes + marks   {:>8.1f} us\n", s * 1e6);
}
