// A 50-step chain whose last step polls every 100 ms for 10 minutes on a fake clock: 6,000
// attempts, each event encoded as the run is stored. Prints the CPU time in all and the cost of
// the last event beside the first (goal: under 2 s in all, the last no dearer than twice the
// first).

#include <fmt/core.h>
#include <sys/resource.h>

#include <chrono>
#include <string>

#include "chainrun/fake_clock.h"
#include "chainrun/runner.h"
#include "platform/storage/sqlite/chain_run_codec.h"

namespace {

using namespace dravo;
using namespace std::chrono_literals;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

class Pending final : public chainrun::Sender {
 public:
  dravo::l10n::Result<chainrun::Response> Send(const base::Context&,
                                               const chainrun::Attempt&) override {
    chainrun::Response r;
    r.observation.status_code = 200;
    r.observation.body = R"({"state":"pending"})";
    r.observation.timing.total = 3ms;
    r.observation.size = 19;
    return r;
  }
};

}  // namespace

int main() {
  constexpr int kSteps = 50;
  chainrun::RunPlan plan;
  for (int i = 0; i < kSteps; ++i) {
    chain::Step step;
    step.id = "s" + std::to_string(i);
    step.request = apiclient::RequestID("r" + std::to_string(i));
    apiclient::Request request;
    request.id = step.request;
    request.name = "Request " + std::to_string(i);
    request.method = "GET";
    request.url = "https://api.test/items/" + std::to_string(i);
    plan.chain.steps.push_back(step);
    plan.requests.push_back(request);
  }
  uptime::Assertion pending;
  pending.kind = std::string(uptime::kKindBody);
  pending.op = std::string(uptime::kOpContains);
  pending.value = "pending";
  plan.chain.steps.back().repeat = chain::Repeat{{pending}, 100, 600'000};
  plan.chain.steps.back().expect.clear();
  plan.chain.steps.front().expect.clear();

  chainrun::FakeClock clock(base::Now());
  Pending sender;
  chainrun::Runner runner{&clock, &sender, nullptr, {}};
  double first = -1, last = 0;
  long events = 0, bytes = 0;
  const double start = CpuSeconds();
  chain::Run run = runner.Run(
      base::Context(),
      [&](const chainrun::RunEvent& event) {
        const double before = CpuSeconds();
        auto encoded = sqlite::EncodeChainRun(event.run);
        const double cost = CpuSeconds() - before;
        if (encoded) bytes += long(encoded->steps.size());
        ++events;
        if (event.kind == chainrun::kEventAttempt && event.step == kSteps - 1) {
          if (first < 0) first = cost;
          last = cost;
        }
      },
      plan, chain::Run{});
  const double total = CpuSeconds() - start;
  fmt::print("attempts of the last step: {}\n", run.steps.back().attempts);
  fmt::print("events: {}, encoded step bytes: {}\n", events, bytes);
  fmt::print("cpu in all: {:.3f} s (goal < 2 s)\n", total);
  fmt::print("first attempt event: {:.1f} us, last: {:.1f} us (goal: last <= 2x first)\n",
             first * 1e6, last * 1e6);
  return 0;
}
