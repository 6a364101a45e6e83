// The limits and the batching of recorded WebSocket messages.

#include "proxy/message_recorder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace dravo::proxy {
namespace {

using namespace std::chrono_literals;

class MessageRecorderTest : public ::testing::Test {
 protected:
  MessageRecorderTest() : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
  ~MessageRecorderTest() override {
    work_.reset();
    io_.stop();
    thread_.join();
    pool_.Join();
  }

  std::shared_ptr<MessageRecorder> Make() {
    return std::make_shared<MessageRecorder>(
        traffic::ID("x"), std::chrono::steady_clock::now(),
        [this](traffic::ID, std::vector<traffic::Message> batch) {
          std::lock_guard lock(mu_);
          batches_.push_back(std::move(batch));
          cv_.notify_all();
        },
        io_.get_executor(), pool_);
  }
  void Add(MessageRecorder& recorder, std::size_t body) {
    auto [sequence, offset] = recorder.Reserve();
    recorder.Add(sequence, offset, traffic::kDirectionOut, traffic::kMessageText,
                 static_cast<std::int64_t>(body), false, std::string(body, 'm'));
  }
  std::size_t Delivered() {
    std::lock_guard lock(mu_);
    std::size_t n = 0;
    for (const auto& batch : batches_) n += batch.size();
    return n;
  }
  bool WaitForBatches(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return batches_.size() >= count; });
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
  base::WorkPool pool_{2};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::vector<traffic::Message>> batches_;
};

TEST_F(MessageRecorderTest, ThirtyTwoMessagesGoAtOnceTheRestAfterTheDelay) {
  auto recorder = Make();
  for (int i = 0; i < 40; ++i) Add(*recorder, 1);
  ASSERT_TRUE(WaitForBatches(1, 5s));
  {
    std::lock_guard lock(mu_);
    ASSERT_EQ(batches_.size(), 1u);
    EXPECT_EQ(batches_[0].size(), 32u);
    EXPECT_EQ(batches_[0].front().sequence, 1);
  }
  ASSERT_TRUE(WaitForBatches(2, 5s));
  std::lock_guard lock(mu_);
  EXPECT_EQ(batches_[1].size(), 8u);
  EXPECT_EQ(batches_[1].back().sequence, 40);
}

TEST_F(MessageRecorderTest, CountAndBytesAreBoundedPerStream) {
  // 4 MiB of kept bodies fill the byte budget exactly: a further byte is refused, an empty
  // message still fits.
  auto bytes = Make();
  for (int i = 0; i < 256; ++i) Add(*bytes, 16384);
  Add(*bytes, 1);
  Add(*bytes, 0);
  EXPECT_EQ(bytes->Close(), 1);

  // The 1001st message is dropped, however small.
  auto count = Make();
  for (int i = 0; i < 1001; ++i) Add(*count, 0);
  EXPECT_EQ(count->Close(), 1);
  // Messages after the end are ignored.
  Add(*count, 0);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (Delivered() < 257u + 1000u && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Delivered(), 257u + 1000u);
}

}  // namespace
}  // namespace dravo::proxy
