// Speed of making a chain from recorded traffic at the limits discovery takes: 50 steps whose
// responses hold 20,000 values in all, each step's request sending values of earlier
// responses in its path, query, headers and JSON body. Prints the time of Discover and of
// Compose (goals: 200 ms and 50 ms in a release build).
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVO_TESTS=OFF
//     -DDRAVO_BENCH=ON
//   cmake --build build/bench --target dravo_bench_recorded &&
//   build/bench/bench/dravo_bench_recorded

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "domain/recorded/compose.h"
#include "domain/recorded/discover.h"

namespace recorded = dravo::recorded;

namespace {

constexpr int kSteps = 50;
constexpr int kValuesPerStep = 400;  // 50 x 400 = 20,000

std::string Value(int step, int i) { return fmt::format("v{:02d}-{:04d}-9f8e", step, i); }

std::vector<recorded::Exchange> Selection() {
  std::vector<recorded::Exchange> exchanges;
  for (int s = 0; s < kSteps; ++s) {
    recorded::Exchange e;
    e.key = fmt::format("ex{}", s);
    e.request.method = s % 2 ? "POST" : "GET";
    e.request.url = s == 0 ? "https://api.example.com/items"
                           : fmt::format("https://api.example.com/items/{}/parts", Value(s - 1, 0));
    e.request.body.mode = "json";
    std::string body = "{";
    for (int k = 0; s > 0 && k < 20; ++k) {
      if (k) body += ',';
      body += fmt::format(R"("f{}":"{}")", k, Value(s - 1, k * 7 + 1));
    }
    e.request.body.text = body + "}";
    if (s > 0) {
      e.request.query.push_back({"ref", Value(s - 1, 3), true, ""});
      e.request.headers.push_back({"X-Item", Value(s - 1, 5), true, ""});
    }
    e.status = 200;
    e.content_type = "application/json";
    std::string response = R"({"items":[)";
    for (int i = 0; i < kValuesPerStep; ++i) {
      if (i) response += ',';
      response += fmt::format(R"({{"id":"{}"}})", Value(s, i));
    }
    e.body = response + "]}";
    exchanges.push_back(std::move(e));
  }
  return exchanges;
}

template <class F>
double Milliseconds(int rounds, F&& run) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
             .count() /
         rounds;
}

}  // namespace

int main() {
  auto exchanges = Selection();
  recorded::Plan plan;
  double discover = Milliseconds(10, [&] { plan = recorded::Discover(exchanges, {}, {}, {}); });
  if (plan.problem) {
    fmt::print("discover: {}\n", plan.problem->Error());
    return 1;
  }
  recorded::Choices choices;
  choices.environment = true;
  choices.new_id = [n = 0]() mutable { return fmt::format("id-{}", ++n); };
  std::size_t created = 0;
  double compose = Milliseconds(10, [&] {
    auto out = recorded::Compose(choices, plan);
    created = out ? out->created.size() : 0;
  });
  fmt::print("steps {}, response values {}, links {}, rejected {}\n", plan.Steps(), plan.values,
             plan.links.size(), plan.rejected.size());
  fmt::print("Discover {:.1f} ms (goal 200 ms)\n", discover);
  fmt::print("Compose  {:.1f} ms (goal 50 ms), {} requests\n", compose, created);
  return 0;
}
