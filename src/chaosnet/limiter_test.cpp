#include "chaosnet/limiter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "httpserver/memory_writer.h"

namespace dravo::chaosnet {
namespace {

namespace asio = httpserver::asio;
using namespace std::chrono_literals;
using Clock = Limiter::Clock;

template <class T>
T RunTask(Task<T> task) {
  asio::io_context io;
  auto done = asio::co_spawn(io, std::move(task), asio::use_future);
  io.run();
  return done.get();
}

// A clock that moves only when the limiter sleeps, or when the test says so.
struct FakeTime {
  Clock::time_point now = Clock::time_point{} + 1h;
  std::vector<std::chrono::nanoseconds> sleeps;

  Limiter Make(std::int64_t rate) {
    return Limiter(
        rate,
        [this](std::chrono::nanoseconds d) -> Task<l10n::Result<void>> {
          sleeps.push_back(d);
          now += d;
          co_return l10n::Result<void>{};
        },
        [this] { return now; });
  }
};

TEST(LimiterTest, ChunkIsATenthOfTheRateWithinBounds) {
  struct Case {
    std::int64_t rate;
    std::int64_t chunk;
  };
  for (auto c :
       {Case{Rate(1), 512}, Case{Rate(1024), 32768}, Case{Rate(100), 10240}, Case{1, 512}}) {
    EXPECT_EQ(ChunkFor(c.rate), c.chunk) << c.rate;
  }
  EXPECT_EQ(Span(1536, 1024), 1500ms);
  EXPECT_EQ(Span(1, 3), std::chrono::nanoseconds(333'333'334)) << "rounded up";
}

// A writer that notes the time of each piece it is given.
class TimedWriter final : public ResponseWriter {
 public:
  explicit TimedWriter(FakeTime& time) : time_(time) {}
  traffic::Header& header() override { return inner_.header(); }
  traffic::Header& trailers() override { return inner_.trailers(); }
  void WriteHeader(int status) override { inner_.WriteHeader(status); }
  Task<l10n::Result<void>> Write(std::string_view data) override {
    pieces.push_back({data.size(), time_.now});
    return inner_.Write(data);
  }
  Task<l10n::Result<void>> Flush() override {
    ++flushes;
    return inner_.Flush();
  }
  Task<l10n::Result<void>> Finish(std::string_view data) override { return inner_.Finish(data); }
  Task<void> Abort() override { return inner_.Abort(); }
  bool wrote_header() const override { return inner_.wrote_header(); }
  bool finished() const override { return inner_.finished(); }
  int status() const override { return inner_.status(); }

  struct Piece {
    std::size_t size;
    Clock::time_point at;
  };
  std::vector<Piece> pieces;
  int flushes = 0;
  httpserver::MemoryWriter inner_;

 private:
  FakeTime& time_;
};

TEST(LimiterTest, WriterSendsFlushedPiecesOnSchedule) {
  FakeTime time;
  auto begin = time.now;
  TimedWriter inner(time);
  ThrottledWriter writer(inner, time.Make(1024));
  std::string body(3000, 'x');
  ASSERT_TRUE(RunTask(writer.Write(body)));
  ASSERT_EQ(inner.pieces.size(), 6u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(inner.pieces[i].size, 512u);
    EXPECT_EQ(inner.pieces[i].at - begin, Span(512 * std::int64_t(i + 1), 1024)) << i;
  }
  EXPECT_EQ(inner.pieces[5].size, 440u);
  EXPECT_EQ(inner.pieces[0].at - begin, 500ms) << "the first piece waits its share";
  EXPECT_NEAR(std::chrono::duration<double>(time.now - begin).count(), 2.93, 0.01);
  EXPECT_EQ(inner.flushes, 6) << "each piece leaves at once";
  EXPECT_EQ(inner.inner_.body(), body);
  EXPECT_EQ(writer.written(), 3000);
}

TEST(LimiterTest, AStalledPeerIsNotMadeUpWithABurst) {
  FakeTime time;
  Limiter limiter = time.Make(1024);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(RunTask(limiter.Pace(512)));
  time.sleeps.clear();
  time.now += 10s;  // the peer stalled
  auto before = time.now;
  ASSERT_TRUE(RunTask(limiter.Pace(512)));
  ASSERT_TRUE(RunTask(limiter.Pace(512)));
  EXPECT_EQ(time.now, before) << "one chunk of credit, no more";
  EXPECT_TRUE(time.sleeps.empty());
  ASSERT_TRUE(RunTask(limiter.Pace(512)));
  EXPECT_EQ(time.sleeps, (std::vector<std::chrono::nanoseconds>{500ms}));
}

TEST(LimiterTest, ReaderPaysForWhatCameAndSpendCountsInChunks) {
  class Dribble final : public BodySource {
   public:
    Task<l10n::Result<std::size_t>> Read(std::span<char> buffer) override {
      if (left_ == 0) co_return 0;
      std::size_t n = std::min<std::size_t>({buffer.size(), 100, left_});
      left_ -= n;
      co_return n;
    }

   private:
    std::size_t left_ = 1000;
  } source;
  FakeTime time;
  auto begin = time.now;
  ThrottledReader reader(source, time.Make(1024));
  std::vector<char> buffer(64 * 1024);
  std::size_t total = 0;
  while (auto n = RunTask(reader.Read(buffer))) {
    if (*n == 0) break;
    EXPECT_EQ(*n, 100u);
    total += *n;
  }
  EXPECT_EQ(total, 1000u);
  EXPECT_EQ(time.now - begin, Span(1000, 1024));

  FakeTime spend;
  Limiter limiter = spend.Make(1024);
  ASSERT_TRUE(RunTask(limiter.Spend(1300)));
  EXPECT_EQ(spend.sleeps, (std::vector<std::chrono::nanoseconds>{500ms, 500ms, Span(276, 1024)}));
}

TEST(LimiterTest, APacingErrorStopsTheWriteAndKeepsWhatWasWritten) {
  int calls = 0;
  Limiter limiter(1024, [&calls](std::chrono::nanoseconds) -> Task<l10n::Result<void>> {
    if (++calls == 2) co_return std::unexpected(l10n::Error::Plain("gone"));
    co_return l10n::Result<void>{};
  });
  httpserver::MemoryWriter inner;
  ThrottledWriter writer(inner, std::move(limiter));
  auto wrote = RunTask(writer.Write(std::string(2000, 'y')));
  ASSERT_FALSE(wrote);
  EXPECT_EQ(wrote.error().Message(), "gone");
  EXPECT_EQ(inner.body().size(), 512u);
}

}  // namespace
}  // namespace dravo::chaosnet
