/*
 * Checks that a sink filled from several threads keeps independent copies of what it was given.
 * Eight threads each hand over a pending exchange, change their own object and hand over the final
 * one; the stored copies are then compared with what each stage should hold. Stream totals and
 * messages are checked afterwards on one thread.
 */
#include "platform/capture/recording_sink.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

namespace dravo::capture {
namespace {

// Connections hand over a pending copy of a held exchange and go on changing their own before
// handing over the final one; every copy keeps what it had when it was handed over.
TEST(RecordingSinkTest, PendingAndFinalCopiesFromManyConnections) {
  RecordingSink sink;
  auto accept = sink.Sink();
  constexpr int kConnections = 8;
  {
    // The jthreads join when this block ends, so each hand-over is finished before the checks and
    // `accept` outlives its users.
    std::vector<std::jthread> connections;
    for (int i = 0; i < kConnections; ++i) {
      connections.emplace_back([&accept, i] {
        traffic::Exchange e;
        e.id = traffic::ID("ex-" + std::to_string(i));
        e.state = traffic::kStatePending;
        e.request.headers = {{"X-N", {std::to_string(i)}}};
        e.request.body.inline_bytes = "request";
        e.chaos.effects = {{.kind = traffic::kEffectNetwork, .network = traffic::kNetworkHang}};
        // Passed as an lvalue, so the sink gets a copy and the changes below must not reach it.
        accept(e);
        for (int j = 0; j < 100; ++j) e.request.headers["X-N"].push_back("more");
        e.request.body.inline_bytes.append(1000, 'x');
        e.chaos.effects[0].reason = traffic::kHangLimit;
        e.state = traffic::kStateFailed;
        e.failure = traffic::ChaosHangFailure(std::chrono::seconds(1));
        accept(std::move(e));
      });
    }
  }
  // Two exchanges for each of the 8 connections make 16.
  ASSERT_TRUE(sink.WaitFor(2 * kConnections, std::chrono::seconds(5)));
  std::map<std::string, int> seen;
  for (const auto& e : sink.Exchanges()) {
    ++seen[e.id.String()];
    if (e.state == traffic::kStatePending) {
      EXPECT_EQ(e.request.headers.at("X-N").size(), 1u);
      EXPECT_EQ(e.request.body.inline_bytes, "request");
      EXPECT_TRUE(e.chaos.effects[0].reason.empty());
      EXPECT_FALSE(e.failure);
    } else {
      // The first header value plus the 100 added after the pending hand-over.
      EXPECT_EQ(e.request.headers.at("X-N").size(), 101u);
      EXPECT_EQ(e.chaos.effects[0].reason, traffic::kHangLimit);
    }
  }
  // Eight ids seen twice each: nothing was lost, doubled or filed under another id.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kConnections));
  for (const auto& [id, count] : seen) EXPECT_EQ(count, 2) << id;

  sink.StreamSink()(traffic::ID("ws"), traffic::Stream{.messages_in = 2});
  sink.MessageSink()(traffic::ID("ws"),
                     {traffic::Message{.sequence = 1}, traffic::Message{.sequence = 2}});
  EXPECT_EQ(sink.Streams().size(), 1u);
  EXPECT_EQ(sink.Messages().size(), 2u);
}

}  // namespace
}  // namespace dravo::capture
