// Speed of reading a number as the body wrote it, as captures and assertions do after each
// response: a 1 MiB body of 10,000 records, the number asked for in the last record (the whole
// body is read), one path that leads to a number inside JSON held in a string, and a member
// named twice (the last one wins, so the reader goes to the end of its object).
//
//   cmake --preset bench && cmake --build --preset bench --target dravo_bench_number_text &&
//   build/bench/bench/dravo_bench_number_text

#include <fmt/format.h>

#include <chrono>
#include <string>

#include "domain/fieldpath/number_text.h"

namespace fieldpath = dravo::fieldpath;

namespace {

constexpr int kRecords = 10000;

std::string Body() {
  std::string body = R"({"items":[)";
  for (int i = 0; i < kRecords; ++i) {
    if (i) body += ',';
    body += fmt::format(
        R"({{"id":"item-{:05d}","price":{}.50,"tags":["a","b\u00e9"],"meta":{{"n":{},"ok":true,)"
        R"("note":"text with \"quotes\" and more text"}}}})",
        i, i, i * 7);
  }
  body += R"(],"inner":"{\"total\": 12345.670, \"list\": [1, 2, 3.000]}","dup":1,"dup":2.00})";
  return body;
}

template <class F>
double Microseconds(int rounds, F&& run) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) run();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
             .count() /
         rounds;
}

}  // namespace

int main() {
  const std::string body = Body();
  const std::string last = fmt::format("items[{}].meta.n", kRecords - 1);
  const std::string last_want = std::to_string((kRecords - 1) * 7);
  struct Case {
    const char* name;
    std::string path;
    std::string want;
  } cases[] = {
      {"last record", last, last_want},
      {"embedded", "inner~list[2]", "3.000"},
      {"named twice", "dup", "2.00"},
  };
  fmt::print("body {} KiB\n", body.size() / 1024);
  for (const auto& c : cases) {
    auto path = fieldpath::Parse(c.path);
    if (!path) return 1;
    std::optional<std::string> found;
    double us = Microseconds(50, [&] { found = fieldpath::NumberText(body, *path); });
    if (found != c.want) {
      fmt::print("{}: found {}, want {}\n", c.name, found.value_or("nothing"), c.want);
      return 1;
    }
    fmt::print("{:12} {:8.0f} us ({:.0f} MB/s)\n", c.name, us, body.size() / us);
  }
  return 0;
}
