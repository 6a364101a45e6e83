// A mock server for the load benchmark (bench/mockserver/run.sh): a small JSON answer on
// "/small", 1 MiB on "/big", a 404 problem elsewhere. With "chaos" a chaos source is asked for
// every answer and plans nothing, as when a profile is attached but no rule acts; with "journal"
// every hit goes into the application's hit journal, as a running mock server of the program's
// does.
//
//   dravo_mockserver_bench PORT [none|chaos|journal]

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "app/mockservers/mock_journal.h"
#include "base/event_hub.h"
#include "bench/stop_signals.h"
#include "mockserver/server.h"

int main(int argc, char** argv) {
  using namespace dravo;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PORT [none|chaos|journal]\n", argv[0]);
    return 2;
  }
  const sigset_t signals = bench::BlockStopSignals();
  const std::string mode = argc > 2 ? argv[2] : "none";
  mockserver::BodyOpener small = mockserver::BytesBody(R"({"id":1,"name":"Ada","active":true})");
  mockserver::BodyOpener big = mockserver::BytesBody(std::string(1 << 20, 'x'));

  mockserver::Options options;
  options.address = "127.0.0.1";
  options.port = std::atoi(argv[1]);
  options.keep_body = app::kMockHitBodyKeepLimit;  // as the application sets it
  auto answer = [](std::string id, std::string type, const mockserver::BodyOpener& body) {
    return mockserver::Reply{.id = id,
                             .name = id,
                             .status = 200,
                             .headers = {{"Content-Type", std::move(type)}},
                             .open = body,
                             .delay = {}};
  };
  options.respond = [&](const mocks::Request& request) -> l10n::Result<mockserver::Reply> {
    if (request.path == "/small") return answer("small", "application/json", small);
    if (request.path == "/big") return answer("big", "application/octet-stream", big);
    return std::unexpected(mockserver::kNoMatchingMock);
  };
  options.on_hit = [](const mockserver::Hit&) {};
  auto events = std::make_shared<base::EventHub>();
  app::MockJournal journal(events);
  base::Subscription batches;
  if (mode == "journal") {
    batches = events->Subscribe<app::MockHitsRecorded>([](const app::MockHitsRecorded&) {});
    options.on_hit = [&journal](mockserver::Hit&& hit) { journal.Record("bench", std::move(hit)); };
  }
  if (mode == "chaos") {
    options.chaos = [](std::string_view, std::string_view) -> std::optional<mockserver::Chaos> {
      return std::nullopt;
    };
  }
  mockserver::Server server(options);
  if (auto started = server.Start(); !started) {
    std::fprintf(stderr, "%s\n", started.error().Message().c_str());
    return 1;
  }
  std::printf("listening %s\n", server.ListenAddress().c_str());
  std::fflush(stdout);

  bench::WaitForStopSignal(signals);
  (void)server.Stop();
  return 0;
}
